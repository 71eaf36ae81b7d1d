/*
 * Assembles the fixed application context. It holds the identity strings and one resizable "main"
 * window of 1400 by 900 pixels, which cannot shrink below 1000 by 700. It also holds the
 * permission set from make_permission_set, the generated asset table and the injected-script
 * hashes. Each call builds a fresh Context value.
 */
#include "app_config.h"

#include "../native/shell/scripts.h"
#include "permissions.h"

namespace varnu::shell {
extern const AssetTable kAssetTable;
}

namespace varnu {

shell::Identity application_identity() {
  return {"Varnu", "0.1.0", "app.varnu", "varnu", "AI-powered project management", "you"};
}

shell::WindowConfig main_window_config() {
  shell::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Varnu";
  w.width = 1400;
  w.height = 900;
  w.min_width = 1000;
  w.min_height = 700;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.decorations = w.visible = w.focus = w.center = true;
  return w;
}

shell::Context build_application_context() {
  shell::Context c;
  c.identity = application_identity();
  c.windows.push_back(main_window_config());
  c.acl = make_permission_set();
  // kAssetTable has static storage, so this pointer stays valid for the whole program.
  c.assets = &shell::kAssetTable;
  c.script_hashes = shell::script_hashes();
  return c;
}

}  // namespace varnu

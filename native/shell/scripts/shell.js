// Opens _blank links to web, mailto: and tel: addresses with the system's handler.
(function () {
  'use strict';
  document.addEventListener('click', function (e) {
    var el = e.target;
    while (el && el.nodeName !== 'A') el = el.parentElement;
    if (!el || el.target !== '_blank' || !el.href) return;
    if (!/^(https?:|mailto:|tel:)/i.test(el.href)) return;
    e.preventDefault();
    window.__VARNU_HOST__.invoke('plugin:shell|open', { path: el.href }).catch(function (err) {
      console.error(err);
    });
  });
})();

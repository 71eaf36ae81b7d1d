/*
 * Declares the factory of the "sql" plugin for SQLite databases.
 */
#pragma once

#include "../shell.h"

namespace varnu::shell {

Plugin make_sql_plugin();

}  // namespace varnu::shell

// Where a test keeps its server's data: SQLite files, or databases on the PostgreSQL server
// the suite was started with.
#pragma once

#include <optional>
#include <string>

namespace velt::test {

// The PostgreSQL server the tests run against (VELT_TEST_POSTGRES, a URL that
// tools/pg-cluster.sh printed), or nothing for SQLite.
std::optional<std::string> test_postgres();
// A fresh database for one test server: a file in `dir`, or a new database on the test
// PostgreSQL server.
std::string test_database(const std::string& dir, const std::string& name = "server.db");

}  // namespace velt::test

/*
 * Picks where a test server keeps its data. Without a PostgreSQL URL in the environment the caller
 * gets a file path and nothing is created; with one, a database is created over a short-lived
 * admin connection and its URL returned.
 */
#include "test_db.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace velt::test {

std::optional<std::string> test_postgres() {
  const char* url = std::getenv("VELT_TEST_POSTGRES");
  if (!url || !*url) return std::nullopt;
  return std::string(url);
}

std::string test_database(const std::string& dir, const std::string& name) {
  auto admin = test_postgres();
  if (!admin) return dir + "/" + name;
  static int counter = 0;
  // The pid separates test processes and the counter separates calls: the third call in process
  // 812 gives velt_812_3.
  std::string db = "velt_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  PGconn* c = PQconnectdb(admin->c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("test database server: " + msg);
  }
  // The name is our own counter, not input.
  PGresult* r = PQexec(c, ("CREATE DATABASE " + db).c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  // Copied before PQclear, which frees the result's message.
  std::string msg = PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error("CREATE DATABASE: " + msg);
  // The admin URL names the database last: postgresql://user@host:port/postgres
  auto slash = admin->rfind('/');
  return admin->substr(0, slash + 1) + db;
}

}  // namespace velt::test

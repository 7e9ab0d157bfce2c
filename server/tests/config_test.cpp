#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config.h"
#include "validate.h"

namespace velt::server {
namespace {

TEST(Config, FlagsOverrideTheFileWhereverConfigStands) {
  char tmpl[] = "/tmp/velt-conf-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(tmpl) << "# comment\nport = 9000\ninvite-only = yes\nadmins = " << std::string(64, 'A')
                      << ", " << std::string(64, 'b') << "\n"
                         "db = /from/file.db\n";
  auto p = parse_args({"--port", "9100", "--config", tmpl, "--web=dist"});
  std::remove(tmpl);
  EXPECT_EQ(p.config.port, 9100);
  EXPECT_TRUE(p.config.invite_only);
  EXPECT_EQ(p.config.admins, (std::vector<std::string>{std::string(64, 'a'), std::string(64, 'b')}));
  EXPECT_EQ(p.config.db, "/from/file.db");
  EXPECT_EQ(p.config.web, "dist");
  EXPECT_EQ(p.config.listen, "127.0.0.1");
}

TEST(Config, BadSettingsAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* mention;
  } cases[] = {
      {{"--port", "70000"}, "port"},
      {{"--port"}, "--port needs a value"},
      {{"--bogus", "1"}, "bogus"},
      {{"--sync", "sometimes"}, "sync"},
      {{"--config", "/nonexistent/velt.conf"}, "/nonexistent/velt.conf"},
      {{"stray"}, "stray"},
      {{"--admins", "alice"}, "fingerprints"},  // a username names no administrator
      {{"--max-queued-bytes", "10"}, "max-queued-bytes"},
  };
  for (const auto& c : cases) {
    try {
      parse_args(c.args);
      ADD_FAILURE() << "accepted " << c.args[0];
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mention), std::string::npos) << e.what();
    }
  }
}

TEST(Config, DefaultDatabaseUnderTheDataDirectory) {
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(default_db_path(), "/data/velt/server.db");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(default_db_path(), "/home/u/.local/share/velt/server.db");
}

TEST(Validate, Usernames) {
  for (const char* ok : {"abc", "a_1", "abcdefghijklmnopqrstuvwxyz012345"})
    EXPECT_TRUE(valid_username(ok)) << ok;
  for (const char* bad : {"ab", "abcdefghijklmnopqrstuvwxyz0123456", "1ab", "_ab", "Abc",
                          "ab-c", "ab c", ""})
    EXPECT_FALSE(valid_username(bad)) << bad;
}

TEST(Validate, EmailAddresses) {
  EXPECT_EQ(normalize_email("  Ann@Example.ORG "), "ann@example.org");
  for (const char* bad : {"ann", "@example.org", "ann@", "ann@localhost", "a@b@c.org",
                          "ann@example..org", "ann@.example.org", "a n@example.org",
                          "ann@example.org\r\nRCPT TO:<x@y.z>", "<ann@example.org>"})
    EXPECT_FALSE(normalize_email(bad)) << bad;
}

}  // namespace
}  // namespace velt::server

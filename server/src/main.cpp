#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "config.h"
#include "db_pg.h"
#include "mail.h"
#include "net.h"
#include "push.h"
#include "service.h"
#include "store.h"

int main(int argc, char** argv) {
  using namespace velt::server;
  ParsedArgs args;
  try {
    args = parse_args(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ConfigError& e) {
    std::fprintf(stderr, "velt-server: %s\n(see --help)\n", e.what());
    return 2;
  }
  if (args.help) {
    std::fputs(help_text(), stdout);
    return 0;
  }
  const Config& config = args.config;
  // The database holds addresses and account data, the key file the push key: nobody but
  // the server's user reads what it creates.
  umask(077);
  try {
    const bool pg = is_postgres_url(config.db);
    std::filesystem::path db(config.db);
    if (!pg && db.has_parent_path()) std::filesystem::create_directories(db.parent_path());
    std::filesystem::path key(config.vapid_key);
    if (key.has_parent_path()) std::filesystem::create_directories(key.parent_path());
    Store store(config.db, config.full_sync);
    std::unique_ptr<Mailer> mailer;
    if (!config.smtp_host.empty()) {
      mailer = std::make_unique<SmtpMailer>(config.smtp_host, config.smtp_port, config.mail_from);
    } else if (config.dev_mail) {
      mailer = std::make_unique<DevMailer>();
      std::fprintf(stderr, "velt-server: --dev-mail: codes stay here, readable from loopback\n");
    } else {
      mailer = std::make_unique<NoMailer>();
      std::fprintf(stderr, "velt-server: no --smtp relay: e-mail codes cannot be sent\n");
    }
    Service service(store, *mailer, config);
    auto vapid = VapidKey::load_or_create(config.vapid_key);
    std::fprintf(stderr, "velt-server: database %s, web app %s\n",
                 (pg ? redact_url(config.db) : config.db).c_str(), config.web.c_str());
    return run_server(config, service, *mailer, vapid.get());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velt-server: %s\n", e.what());
    return 1;
  }
}

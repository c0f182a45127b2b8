// sonwick-service: the reference music service for the Sonwick client.
#include "http_server.hpp"
#include "routes.hpp"
#include "seed.hpp"

#include <arpa/inet.h>
#include <sodium.h>
#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

using namespace sonwick::service;

namespace {

const char* const kUsage =
    "usage: sonwick-service [options]\n"
    "  --listen ADDR          address to listen on (default 127.0.0.1)\n"
    "  --port N               port (default 8080; 0 picks a free port)\n"
    "  --data DIR             data folder: database and stored files\n"
    "                         (default ./sonwick-data)\n"
    "  --fixed-code CODE      every one-time code is CODE (for tests)\n"
    "  --seed-demo            create the demo account and library if missing\n"
    "  --demo-password PASS   password of the demo account (default sonwick123)\n"
    "  --trusted-proxy ADDR[,ADDR...]\n"
    "                         reverse proxies whose X-Forwarded-For names the\n"
    "                         client (default none)\n"
    "  --help                 show this help\n"
    "Values may also follow an equals sign: --port=8080.\n";

struct Options {
  Config config;
  bool seed = false;
  std::string demo_password = kDemoPassword;
};

// Applies options left to right, so a repeated option keeps its last value, except
// --trusted-proxy, which adds to the list. On bad input it prints the reason to stderr and returns
// false, which main turns into exit code 2; --help exits with 0 from inside.
bool parse(int argc, char** argv, Options& o) {
  o.config.data_dir = "sonwick-data";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // "--name=value" is the same as "--name value".
    std::optional<std::string> inline_value;
    // Only the first equals sign splits, so a value may contain more of them. For --port=8080, eq
    // is 6, the value is 8080 and arg shrinks to --port; --port= gives a value that is present but
    // empty.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // Without an inline value this advances i, so the loop doesn't read the value as an option.
    // The next argument is taken even if it starts with dashes.
    auto value = [&](std::string& out) {
      if (inline_value) {
        out = *inline_value;
        return true;
      }
      if (i + 1 >= argc) {
        std::cerr << "sonwick-service: " << arg << " needs a value\n";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    auto flag = [&] {
      if (!inline_value) return true;
      std::cerr << "sonwick-service: " << arg << " takes no value\n";
      return false;
    };
    if (arg == "--help" || arg == "-h") {
      if (!flag()) return false;
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--listen") {
      if (!value(o.config.listen)) return false;
    } else if (arg == "--port") {
      if (!value(v)) return false;
      char* end = nullptr;
      long port = std::strtol(v.c_str(), &end, 10);
      // strtol stops at the first character it can't use, so 80x leaves end on the x. Empty text
      // would parse as 0 and silently ask for a free port, hence its own test; huge numbers clamp
      // to the limits of long and fail the range check.
      if (v.empty() || *end || port < 0 || port > 65535) {
        std::cerr << "sonwick-service: invalid port " << v << "\n";
        return false;
      }
      o.config.port = static_cast<int>(port);
    } else if (arg == "--data") {
      if (!value(v)) return false;
      o.config.data_dir = v;
    } else if (arg == "--fixed-code") {
      if (!value(o.config.fixed_code)) return false;
    } else if (arg == "--seed-demo") {
      if (!flag()) return false;
      o.seed = true;
    } else if (arg == "--demo-password") {
      if (!value(o.demo_password)) return false;
      // Counts bytes, not characters, and runs only when the option is given.
      if (o.demo_password.size() < 6) {
        std::cerr << "sonwick-service: the demo password needs at least 6 characters\n";
        return false;
      }
    } else if (arg == "--trusted-proxy") {
      if (!value(v)) return false;
      for (size_t at = 0; at <= v.size();) {
        size_t comma = v.find(',', at);
        if (comma == std::string::npos) comma = v.size();
        std::string address = v.substr(at, comma - at);
        // Large enough for either address family; only the success of parsing matters, and the
        // text is stored as typed.
        in6_addr parsed{};
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1 && inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
          std::cerr << "sonwick-service: invalid proxy address " << address << "\n";
          return false;
        }
        o.config.trusted_proxies.push_back(address);
        at = comma + 1;
      }
    } else {
      std::cerr << "sonwick-service: unknown option " << arg << "\n" << kUsage;
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) return 2;
  // Each thread has a connection of its own: SQLite needs no global locks,
  // and counting its memory would take a global mutex on every allocation.
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  // Both settings must come before SQLite is initialized, so they precede the App.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  // A positive result means already initialized, so only negatives are failures.
  if (sodium_init() < 0) {
    std::cerr << "sonwick-service: libsodium failed to start\n";
    return 1;
  }
  // Stop on SIGINT/SIGTERM from a thread of its own, not in a signal handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit this mask, so it must be set before any are started; otherwise a signal
  // could end the process through a thread that doesn't block it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the peer has closed then returns an error instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    // Declaration order matters: the server is destroyed first, then the router, then the app.
    App app(options.config);
    if (options.seed) {
      bool created = seed_demo(app, options.demo_password);
      std::cout << (created ? "demo data created" : "demo data already present") << ": phone " << kDemoPhone
                << " password " << options.demo_password << std::endl;
    }
    Router router;
    add_all_routes(router, app);
    HttpServer server(app.config(), router);
    // Binding is separate from serving so that the actual port can be printed when 0 was
    // requested.
    int port = server.bind();
    if (port <= 0) {
      std::cerr << "sonwick-service: cannot listen on " << options.config.listen << ":" << options.config.port << "\n";
      return 1;
    }
    std::cout << "listening on http://" << options.config.listen << ":" << port << std::endl;
    std::thread waiter([&server, signals] {
      int sig = 0;
      // Takes the blocked signal as a plain return value, so stop() runs in ordinary thread
      // context; serve() then returns and main ends with 0.
      sigwait(&signals, &sig);
      server.stop();
    });
    waiter.detach();
    server.serve();
  } catch (const std::exception& e) {
    std::cerr << "sonwick-service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

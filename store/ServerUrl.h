// A PostgreSQL server named in PostgreSQL's own connection-URI syntax:
//   postgresql://[user@][host][:port][/dbname][?param=value&...]
// "postgres://" is taken too. An empty host is the Unix socket in its default
// folder; the parameter host=/run/pg names the socket folder instead. The
// password never comes from the URL: libpq reads it from the password file
// (~/.pgpass or PGPASSFILE) itself.
#pragma once

#include <string>

struct ServerUrl {
  std::string user;            // empty: libpq's default (the login name)
  std::string host;            // host name, IP address, or a socket folder ("/run/pg"); empty: default socket
  int port = 0;                // 0: the default, 5432
  std::string database;        // empty: libpq's default (the user name)
  int connectTimeout = 3;      // seconds libpq waits for the server to answer
  std::string sslMode;         // empty: libpq's default

  // "kestrin@dbhost:5433/line", "kestrin@/line (socket /run/pg)": never a password.
  std::string Description() const;
  // The libpq options beyond host, port, user and database, for Qt's
  // QPSQL driver ("connect_timeout=3;sslmode=require").
  std::string ConnectOptions() const;
};

// True when `url` starts like a PostgreSQL URL (then ParseServerUrl decides).
bool IsServerUrl(const std::string& url);
// Parses `url`; false with the reason when it is not one this program can
// use: another scheme, a password in it, several hosts, a bad port, a
// parameter it does not know, a bad percent escape or a control character.
bool ParseServerUrl(const std::string& url, ServerUrl& server, std::string& reason);

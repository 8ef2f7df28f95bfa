// A throwaway PostgreSQL server for tests and benchmarks: a fresh cluster in
// a temporary folder, listening only on a Unix socket in that folder, run as
// the unprivileged `postgres` user when the caller is root (the server refuses
// to run as root). It is stopped and its folder removed when the object goes,
// and, through a watchdog process, also when the program dies any other way.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class PostgresServer {
 public:
  struct Options {
    bool durable = false;   // fsync and synchronous commit as a real server has them
  };
  PostgresServer() : PostgresServer(Options{}) {}
  explicit PostgresServer(Options options);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Makes the cluster (first time only) and starts the server with a database
  // "kestrin" owned by the role "kestrin"; false with the reason.
  bool Start(std::string& reason);
  // Stops the server, keeping its data for a later Start.
  bool Stop(std::string& reason);
  bool Running() const { return running_; }

  // "postgresql://kestrin@/kestrin?host=FOLDER&port=PORT"
  std::string Url() const;
  std::string SocketFolder() const { return folder_; }
  // Runs an SQL text with psql against the database; its output (unaligned,
  // tuples only) in `output`. For tests that look at or change the tables
  // behind the program's back.
  bool Sql(const std::string& sql, std::string& output, std::string& reason) const;

 private:
  bool Run(const std::vector<std::string>& argv, bool asServerUser, std::string& reason) const;
  void StartWatchdog();

  Options options_;
  std::string bin_;         // folder of initdb, pg_ctl, psql
  std::string folder_;      // temporary folder: data/, the socket, the log
  bool created_ = false;
  bool running_ = false;
  bool asPostgres_ = false; // run the server's commands as the postgres user
  int watchdogPipe_ = -1;   // closing it (however this process ends) stops the server
  pid_t watchdog_ = -1;
};

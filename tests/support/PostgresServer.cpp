#include "tests/support/PostgresServer.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern char** environ;

namespace {

constexpr int kPort = 5432;   // only names the socket file: the folder is our own

// The newest installed server's programs, e.g. /usr/lib/postgresql/15/bin.
std::string ServerBinFolder() {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error))
    if (std::filesystem::exists(entry.path() / "bin/pg_ctl", error)) found.push_back(entry.path() / "bin");
  if (found.empty()) return {};
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
  });
  return found.back().string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

PostgresServer::PostgresServer(Options options) : options_(options), bin_(ServerBinFolder()) {
  asPostgres_ = geteuid() == 0;
  char pattern[] = "/tmp/kestrin-pg-XXXXXX";
  if (mkdtemp(pattern)) folder_ = pattern;
}

PostgresServer::~PostgresServer() {
  std::string ignored;
  if (running_) Stop(ignored);
  if (watchdogPipe_ >= 0) {
    close(watchdogPipe_);   // the watchdog finds nothing left to stop and removes the folder
    waitpid(watchdog_, nullptr, 0);
  } else if (!folder_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
}

std::string PostgresServer::Url() const {
  return "postgresql://kestrin@/kestrin?host=" + folder_ + "&port=" + std::to_string(kPort);
}

// Runs a program and waits for it; its output goes to FOLDER/command.log,
// whose tail is the reason when it fails.
bool PostgresServer::Run(const std::vector<std::string>& argv, bool asServerUser, std::string& reason) const {
  std::vector<std::string> full;
  if (asServerUser && asPostgres_) full = {"runuser", "-u", "postgres", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (std::string& a : full) args.push_back(a.data());
  args.push_back(nullptr);

  const std::string log = folder_ + "/command.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    reason = full[0] + ": cannot start it";
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string output = ReadFile(log);
  if (output.size() > 2000) output = output.substr(output.size() - 2000);
  reason = argv[0] + " failed: " + output;
  return false;
}

// A child that waits for the end of a pipe only this process holds: when
// this process ends, however it ends, the pipe closes and the child stops
// the server and removes the folder.
void PostgresServer::StartWatchdog() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::string script = "cat >/dev/null; ";
  const std::string stop = Quoted(bin_ + "/pg_ctl") + " -D " + Quoted(folder_ + "/data") + " -s -w stop -m immediate";
  script += "if [ -f " + Quoted(folder_ + "/data/postmaster.pid") + " ]; then " +
            (asPostgres_ ? "runuser -u postgres -- " + stop : stop) + " >/dev/null 2>&1; fi; rm -rf " + Quoted(folder_);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group: a Ctrl-C meant for the tests leaves it to clean up.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> argv = {"/bin/sh", "-c", script};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", &actions, &attributes, args.data(), environ) == 0) {
    watchdog_ = pid;
    watchdogPipe_ = fds[1];
  } else {
    close(fds[1]);
  }
  close(fds[0]);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

bool PostgresServer::Start(std::string& reason) {
  if (running_) return true;
  if (bin_.empty()) {
    reason = "no PostgreSQL server is installed (/usr/lib/postgresql/*/bin/pg_ctl)";
    return false;
  }
  if (folder_.empty()) {
    reason = "cannot make a temporary folder";
    return false;
  }
  if (!created_) {
    if (asPostgres_) {
      const passwd* user = getpwnam("postgres");
      if (!user || chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        reason = "cannot hand " + folder_ + " to the postgres user";
        return false;
      }
    }
    StartWatchdog();
    if (!Run({bin_ + "/initdb", "-D", folder_ + "/data", "-U", "kestrin", "--auth=trust", "-N", "-E", "UTF8",
              "--locale=C"},
             true, reason))
      return false;
  }
  std::string settings = "-c listen_addresses='' -k " + folder_ + " -p " + std::to_string(kPort);
  if (!options_.durable) settings += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
  if (!Run({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-l", folder_ + "/server.log", "-s", "-w", "-o", settings,
            "start"},
           true, reason))
    return false;
  running_ = true;
  if (!created_) {
    if (!Run({bin_ + "/createdb", "-h", folder_, "-p", std::to_string(kPort), "-U", "kestrin", "kestrin"}, false,
             reason))
      return false;
    created_ = true;
  }
  return true;
}

bool PostgresServer::Stop(std::string& reason) {
  if (!running_) return true;
  if (!Run({bin_ + "/pg_ctl", "-D", folder_ + "/data", "-s", "-w", "stop", "-m", "fast"}, true, reason)) return false;
  running_ = false;
  return true;
}

bool PostgresServer::Sql(const std::string& sql, std::string& output, std::string& reason) const {
  if (!Run({bin_ + "/psql", "-h", folder_, "-p", std::to_string(kPort), "-U", "kestrin", "-d", "kestrin", "-X", "-q",
            "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", sql},
           false, reason))
    return false;
  output = ReadFile(folder_ + "/command.log");
  return true;
}

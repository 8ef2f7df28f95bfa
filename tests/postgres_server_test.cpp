// The throwaway server the store's tests run against: it answers on its
// socket, keeps its data over a stop, and goes away with its folder however
// the program that started it ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/PostgresServer.h"

TEST(PostgresServer, KeepsItsDataOverAStopAndRemovesItsFolder) {
  std::string folder;
  {
    PostgresServer server;
    std::string reason, out;
    ASSERT_TRUE(server.Start(reason)) << reason;
    folder = server.SocketFolder();
    ASSERT_TRUE(server.Sql("CREATE TABLE t (v text); INSERT INTO t VALUES ('kept')", out, reason)) << reason;
    ASSERT_TRUE(server.Stop(reason)) << reason;
    EXPECT_FALSE(server.Sql("SELECT v FROM t", out, reason));
    ASSERT_TRUE(server.Start(reason)) << reason;
    ASSERT_TRUE(server.Sql("SELECT v FROM t", out, reason)) << reason;
    EXPECT_EQ(out, "kept\n");
    EXPECT_NE(server.Url().find("host=" + folder), std::string::npos);
  }
  // The watchdog removes the folder once the pipe closes; wait for it, boundedly.
  for (int i = 0; i < 600 && std::filesystem::exists(folder); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(PostgresServer, IsStoppedWhenItsProgramIsKilled) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    PostgresServer* server = new PostgresServer;   // never destroyed: the process is killed
    std::string reason;
    const std::string folder = server->Start(reason) ? server->SocketFolder() : std::string();
    (void)!write(fds[1], folder.data(), folder.size());
    close(fds[1]);
    raise(SIGKILL);
  }
  close(fds[1]);
  std::string folder;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) folder.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_FALSE(folder.empty()) << "the child could not start a server";
  ASSERT_TRUE(WIFSIGNALED(status));
  for (int i = 0; i < 600 && std::filesystem::exists(folder); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(folder)) << "server left behind in " << folder;
}

// The client against our own game server on loopback, once per protocol version: whatever the server
// writes, the parser must turn into a consistent world.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "proto/server_list.h"
#include "test_platform.h"

namespace vormel {
namespace {

// Starts the game server as a child process for each protocol version, connects a headless client
// to it over loopback, lets both run for up to two and a half seconds and then checks the client's
// world. The process object owns the child: the constructor leaves the port the server printed, or
// 0 if none was read, and the destructor stops and reaps the child. The loop body declares it
// first, so the client is destroyed before its server is stopped.
struct ServerProcess {
  pid_t pid = -1;
  int port = 0;
  explicit ServerProcess(int version) {
    const std::string exe = std::string(VORMEL_BINARY_DIR) + "/server/vormel_server";
    if (!std::filesystem::exists(exe)) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      const std::string v = std::to_string(version);
      execl(exe.c_str(), exe.c_str(), "--port", "0", "--probe-port", "-1", "--http-port", "-1", "--protocol",
            v.c_str(), "--bots", "30", "--seed", "4", static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit ends the child without running exit handlers or
      // flushing buffers copied from the test process.
      _exit(127);
    }
    // The parent must drop its copy of the write end, or the read loop would never see end of file
    // when the child exits without printing a line.
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    std::smatch mt;
    if (std::regex_search(line, mt, std::regex("game (\\d+)"))) port = std::stoi(mt[1]);
  }
  ~ServerProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(ProtoServer, EveryVersionBuildsAConsistentWorld) {
  for (int version : {2, 3, 4, 5, 6, 7, 8}) {
    ServerProcess server(version);
    if (server.port == 0) GTEST_SKIP() << "vormel_server not built";
    std::unique_ptr<Network> net = makeAsioNetwork();
    test::TestPlatform tp;
    tp.pf.net = net.get();
    auto m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
    m->gotIPfile(encodeServerList({{"127.0.0.1", server.port, 100, 1}}, true));
    m->net.nickFieldText = [] { return std::string("tester"); };
    m->input.control_mode = 1;
    m->connect();
    const auto start = std::chrono::steady_clock::now();
    auto ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
    int turns = 0;
    bool had_board = false;
    // Until the world is whole (and at least 1.5 s in); a loaded machine may take longer to get there.
    while (ms() < 10000) {
      net->poll();
      tp.clock.t = 10000 + ms();
      m->input.xm = 100 * std::cos(turns * 0.1);  // keep steering so angles go out
      m->input.ym = 100 * std::sin(turns * 0.1);
      turns++;
      m->oef();
      had_board |= m->hud.snake_count > 0;
      if (m->world.snake && had_board && m->world.foods_cm1 >= 0 && ms() > 1500) break;
      usleep(4000);
    }
    std::string v = "v" + std::to_string(version);
    EXPECT_EQ(m->net.protocol_version, version) << v;
    ASSERT_TRUE(m->net.connected) << v;
    ASSERT_TRUE(m->world.snake) << v;
    EXPECT_EQ(m->world.snake->nick, "tester") << v;
    EXPECT_TRUE(had_board) << v;
    EXPECT_GE(m->world.foods_cm1, 0) << v;
    EXPECT_GT(m->world.grd, 0) << v;
    // Every snake the table knows is in the list, and every body point lies in or near the arena.
    for (auto& [id, s] : m->world.os) {
      EXPECT_EQ(s->id, id) << v;
      for (auto& p : s->pts) {
        EXPECT_LT(std::hypot(p.xx - m->world.grd, p.yy - m->world.grd), m->world.grd * 1.2) << v << " snake " << id;
      }
    }
    for (int i = 0; i <= m->world.foods_cm1; i++)
      EXPECT_LT(std::hypot(m->world.foods[i]->xx - m->world.grd, m->world.foods[i]->yy - m->world.grd), m->world.grd * 1.2) << v;
    m->resetGame();
  }
}

}  // namespace
}  // namespace vormel

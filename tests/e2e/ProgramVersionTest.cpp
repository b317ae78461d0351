// Every program of the project answers --version with one line: its name, the project
// version and the source revision when the build knew it; status 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

std::string RunForOutput(const std::string& cmd, int& status) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int raw = ::pclose(p);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return out;
}

}  // namespace

TEST(ProgramVersion, EveryProgramAnswersWithOneLineAndZero) {
  std::stringstream programs(ARSTAGE_PROGRAMS);
  std::string program;
  int count = 0;
  while (std::getline(programs, program, '|')) {
    ++count;
    const std::string name = std::filesystem::path(program).filename().string();
    int status = -1;
    const std::string out = RunForOutput("'" + program + "' --version 2>/dev/null </dev/null", status);
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(out.rfind(name + " 1.", 0), 0u) << name << ": " << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << name << ": one line, got " << out;
  }
  EXPECT_EQ(count, 6);
}

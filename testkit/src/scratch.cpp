#include "testkit/scratch.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/fileio.h"

namespace gw::testkit {
namespace {

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit r{};
  if (getrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("getrlimit failed");
  old_soft_ = r.rlim_cur;
  r.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  rlimit r{};
  getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = static_cast<rlim_t>(old_soft_);
  setrlimit(RLIMIT_FSIZE, &r);
  std::signal(SIGXFSZ, old_handler_);
}

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    auto name = "gw-test-" + std::to_string(stamp) + "-" + std::to_string(counter++);
    path_ = std::filesystem::temp_directory_path() / name;
    if (std::filesystem::create_directory(path_)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write(const std::string& name,
                                        std::span<const std::uint8_t> data) const {
  auto p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  // A fixture that could not be written fails the test that asked for it (GoogleTest reports
  // the exception and its text), rather than letting it run on a missing file.
  if (auto written = write_file(p, data); !written)
    throw std::runtime_error("cannot write " + p.string() + ": " + written.error().message);
  return p;
}

std::filesystem::path ScratchDir::write(const std::string& name, const std::string& text) const {
  return write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::filesystem::path ScratchDir::write_sparse(const std::string& name, std::uint64_t size) const {
  const auto p = write(name, std::span<const std::uint8_t>{});
  std::filesystem::resize_file(p, size);  // throws when it cannot be done
  return p;
}

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env,
                      const RunStreams& streams) {
  ScratchDir io;
  std::string cmd;
  if (!cwd.empty()) cmd += "cd " + shell_quote(cwd.string()) + " && ";
  cmd += "env";
  for (const auto& e : env) cmd += " " + shell_quote(e);
  cmd += " " + shell_quote(program.string());
  for (const auto& a : args) cmd += " " + shell_quote(a);
  const auto out = streams.out.empty() ? io / "out" : streams.out;
  const auto err = streams.err.empty() ? io / "err" : streams.err;
  cmd += " </dev/null >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
  int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  r.out = read_text(io / "out");
  r.err = read_text(io / "err");
  return r;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Bytes read_bytes(const std::filesystem::path& path) {
  auto r = read_file(path);
  return r ? *r : Bytes{};
}

}  // namespace gw::testkit

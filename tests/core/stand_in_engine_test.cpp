// The stand-in engine as a person trying the program meets it: a listing of the shared folder, uploads by PUT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "piped_child_linux.hpp"
#include "test_support.hpp"

namespace tarvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The stand-in serving `folder` on a free loopback port with `options`, ended with the test.
class StandIn {
 public:
  // port_ is initialised where it is declared, so the port is known before this body runs. The
  // constructor returns only once the engine has printed its address, so a test can connect
  // straight away.
  StandIn(const fs::path& folder, std::vector<std::string> options) {
    std::vector<std::string> argv = {
        TARVEL_STAND_IN_ENGINE_PATH, folder.string(), "-p", std::to_string(port_), "-i", "127.0.0.1"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-v");
    child_ = spawn_piped(argv);
    if (wait_for_address()) return;
    // No destructor runs for an object whose constructor throws, so the child and its pipe ends
    // are released by hand.
    end();
    throw std::runtime_error("the stand-in did not start");
  }
  ~StandIn() { end(); }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int port() const { return port_; }
  // The path it serves the folder under: "" or the random route.
  std::string route() const { return address_.substr(address_.find('/', 7)); }
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }

 private:
  // It prints its address once it listens.
  bool wait_for_address() {
    std::string seen;
    for (const auto until = Clock::now() + 5s; Clock::now() < until;) {
      pollfd ready{child_.output, POLLIN, 0};
      // Waiting in slices of 100 ms keeps the 5 s deadline checked while the child prints nothing.
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(child_.output, buffer, sizeof buffer);
      // Zero means the child has closed its output, so no address can follow and there is no point
      // in waiting out the deadline.
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
      const auto start = seen.find("http://");
      const auto end = seen.find('\n', start);
      if (start == std::string::npos || end == std::string::npos) continue;
      address_ = seen.substr(start, end - start);
      return true;
    }
    return false;
  }
  // SIGKILL cannot be caught, so the blocking waitpid after it returns and leaves no zombie.
  // Either the constructor's failure path or the destructor calls this, never both, so the pid and
  // descriptors are released once.
  void end() {
    ::kill(child_.pid, SIGKILL);
    ::waitpid(child_.pid, nullptr, 0);
    ::close(child_.input);
    ::close(child_.output);
  }

  std::uint16_t port_ = free_loopback_port();
  PipedChild child_;
  std::string address_;
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(StandInListing, ListsNamesSizesAndLinksUnderTheTitleEscaped) {
  ScratchDir share;
  fs::create_directory(share / "photos");
  write_file(share / "a <b>&c.txt", "hello");
  write_file(share / ".hidden", "x");
  write_file(share / "photos" / "cat.jpg", std::string(2048, 'c'));
  StandIn engine(share.path(), {"--title", "Holiday <pics>"});
  auto client = engine.client();

  const auto root = client.Get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 200);
  EXPECT_EQ(root->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // The same file name is escaped in two ways: percent-encoded in the link, where the space
  // becomes %20, and with HTML entities in the visible text. The 5 B is the length of "hello".
  const std::vector<std::string> expected = {
      "<title>Holiday &lt;pics&gt;</title>",
      "<a href=\"photos/\">photos/</a>",
      "<a href=\"a%20%3Cb%3E%26c.txt\">a &lt;b&gt;&amp;c.txt</a></td><td>5 B</td>",
  };
  for (const auto& part : expected) EXPECT_NE(root->body.find(part), std::string::npos) << part << "\n" << root->body;
  EXPECT_EQ(root->body.find(".hidden"), std::string::npos);
  EXPECT_EQ(root->body.find("href=\"../\""), std::string::npos) << "the top has no parent";
  EXPECT_EQ(root->body.find("<form"), std::string::npos) << "no upload form without -u";

  // The client follows redirects only when told to, so the 301 itself can be checked.
  const auto redirect = client.Get("/photos");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 301);
  EXPECT_EQ(redirect->get_header_value("Location"), "/photos/");

  const auto sub = client.Get("/photos/");
  ASSERT_TRUE(sub);
  EXPECT_NE(sub->body.find("<a href=\"../\">"), std::string::npos);
  EXPECT_NE(sub->body.find("<a href=\"cat.jpg\">cat.jpg</a></td><td>2.0 KiB</td>"), std::string::npos) << sub->body;

  const auto file = client.Get("/a%20%3Cb%3E%26c.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, "hello");
  const auto missing = client.Get("/nothing/");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST(StandInListing, ServesUnderTheRandomRouteOnly) {
  ScratchDir share;
  write_file(share / "f.txt", "x");
  StandIn engine(share.path(), {"--random-route"});
  auto client = engine.client();
  // The ten characters include the slash after the port and the closing one. The file request
  // below appends its name without a separator, so it relies on that closing slash.
  ASSERT_EQ(engine.route().size(), 10u) << engine.route();
  const auto listing = client.Get(engine.route());
  ASSERT_TRUE(listing);
  EXPECT_NE(listing->body.find("<a href=\"f.txt\">"), std::string::npos) << listing->body;
  EXPECT_EQ(client.Get(engine.route() + "f.txt")->body, "x");
  EXPECT_EQ(client.Get("/")->status, 404);
  EXPECT_EQ(client.Get("/f.txt")->status, 404);
}

struct UploadCase {
  const char* name;
  std::vector<std::string> options;
  std::string target;
  int status;
  std::string written;  // the file that holds the body afterwards, relative to the share; empty: none
};

class StandInUpload : public testing::TestWithParam<UploadCase> {};

// The folder "outside" sits next to the share, so a path that climbs out or goes through the link
// would leave a file there. Each case gets a fresh tree and its own engine.
TEST_P(StandInUpload, WritesInsideTheFolderOnlyWhenAllowed) {
  const UploadCase& c = GetParam();
  ScratchDir scratch;
  const fs::path share = scratch / "share";
  fs::create_directories(share / "sub");
  fs::create_directories(scratch / "outside");
  fs::create_directory_symlink(scratch / "outside", share / "link");
  write_file(share / "old.txt", "old");
  StandIn engine(share, c.options);

  const auto answer = engine.client().Put(c.target, "new body", "application/octet-stream");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, c.status) << answer->body;
  if (!c.written.empty()) {
    EXPECT_EQ(read_file(share / c.written), "new body");
  }
  EXPECT_TRUE(fs::is_empty(scratch / "outside"));
  // old.txt may change only in the case that targets it.
  EXPECT_EQ(read_file(share / "old.txt"), c.written == "old.txt" ? "new body" : "old");
  // An upload in progress is kept under a dot name, so one found here was neither renamed nor
  // removed.
  for (const auto& name : names_in(share / "sub")) EXPECT_FALSE(name.starts_with(".")) << "left behind: " << name;
}

// DotDot decodes to /sub/../../outside/x, which climbs from sub to the share, then to the scratch
// folder, and goes down into outside. The two MissingFolder rows differ only in -U, which turns
// the 409 into a 201 with the folder made. A row's name becomes part of the test's name, so it has
// to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandInUpload,
    testing::Values(UploadCase{"New", {"-u"}, "/sub/new%20file.txt", 201, "sub/new file.txt"},
                    UploadCase{"Replaces", {"-u"}, "/old.txt", 204, "old.txt"},
                    UploadCase{"NotAllowed", {}, "/sub/new.txt", 403, ""},
                    UploadCase{"DotDot", {"-u"}, "/sub/%2E%2E/%2E%2E/outside/x", 400, ""},
                    UploadCase{"ThroughLinkOut", {"-u"}, "/link/x", 400, ""},
                    UploadCase{"OntoFolder", {"-u"}, "/sub", 409, ""},
                    UploadCase{"MissingFolder", {"-u"}, "/none/x.txt", 409, ""},
                    UploadCase{"MissingFolderMade", {"-u", "-U"}, "/none/x.txt", 201, "none/x.txt"},
                    UploadCase{"UnderRandomRouteRefused", {"-u", "--random-route"}, "/x.txt", 404, ""}),
    [](const testing::TestParamInfo<UploadCase>& info) { return info.param.name; });

// A bare socket lets the test stop in the middle of a request body. The caller owns the returned
// descriptor.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
  return fd;
}

// Checks the predicate about every 10 ms until it holds or the limit passes. The check after the
// loop catches a condition that came true during the final sleep, and gives a zero limit one try.
template <typename Predicate>
bool within(std::chrono::milliseconds limit, Predicate done) {
  for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms))
    if (done()) return true;
  return done();
}

TEST(StandInUploadBrokenOff, NeverShowsUnderTheFinalNameAndLeavesNothing) {
  ScratchDir share;
  StandIn engine(share.path(), {"-u"});
  const int fd = connect_to(engine.port());
  // The header promises 100000 bytes but only 5000 follow, so the engine is left waiting for the
  // other 95000 with the upload open.
  const std::string head = "PUT /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n";
  const std::string part = head + std::string(5000, 'b');
  // MSG_NOSIGNAL turns a closed connection into a failed send instead of a SIGPIPE that would end
  // the test program.
  ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));

  ASSERT_TRUE(within(2s, [&] { return !fs::is_empty(share.path()); }));
  const auto during = names_in(share.path());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_NE(during.front(), "big.bin");
  EXPECT_TRUE(during.front().starts_with(".")) << "kept out of the listing: " << during.front();

  ::close(fd);
  // The engine learns of the closed socket in its own time, so the clean-up is waited for rather
  // than checked at once.
  EXPECT_TRUE(within(2s, [&] { return fs::is_empty(share.path()); })) << names_in(share.path()).front();
}

}  // namespace
}  // namespace tarvel::test

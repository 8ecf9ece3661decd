// The page compiled into the program: every file of the page build comes back byte for byte with its
// media type, the start document carries the policy, and nothing outside the table is served.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <filesystem>
#include <map>

#include "shell/page/embedded_files.hpp"
#include "shell/page/page_scheme.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {
namespace fs = std::filesystem;

// Keys keep the leading dot, since path::extension() returns ".js" and not "js". The lookup is
// case-sensitive, and a page file with an extension absent from this table fails the walk over the
// page folder, so a new kind of file needs a row here.
const std::map<std::string, std::string> kExpectedTypes = {
    {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},          {".svg", "image/svg+xml"},
    {".png", "image/png"},  {".ico", "image/x-icon"},   {".json", "application/json"}, {".woff2", "font/woff2"},
};

// Gives the value of the first header whose name matches exactly, case included. A missing header
// comes back as nullopt, which compares unequal to an expected string, so callers can compare
// without looking first.
std::optional<std::string> header(const PageResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return std::nullopt;
}

TEST(PageFiles, EveryFileOfThePageBuildIsServedWithItsBytesAndMediaType) {
  const fs::path root = TARVEL_EMBEDDED_PAGE_DIR;
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // The table's paths start at the page folder with a slash: a file assets/x.js below the root
    // is asked for as "/assets/x.js".
    const std::string path = "/" + fs::relative(item.path(), root).generic_string();
    SCOPED_TRACE(path);
    const auto expected_type = kExpectedTypes.find(item.path().extension().string());
    // This must end the test, not just record a failure, because the iterator is dereferenced
    // below and end() may not be.
    ASSERT_NE(expected_type, kExpectedTypes.end()) << "a page file of a kind the test does not know";

    const PageResponse response = answer_page_request(page_files(), "app://localhost" + path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, test::read_file(item.path()));
    EXPECT_EQ(response.media_type, expected_type->second);
    EXPECT_EQ(header(response, "Content-Type"), expected_type->second);
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
    // Checks both directions: the policy has to be on /index.html and has to be absent from the
    // other files.
    EXPECT_EQ(header(response, "Content-Security-Policy").has_value(), path == "/index.html");
  }
  // With an empty folder the loop would check nothing and still pass.
  EXPECT_GT(files, 0u);
  // The loop shows that the files on disk are in the table; equal counts show that the table holds
  // nothing beyond them.
  EXPECT_EQ(page_files().files.size(), files);
}

TEST(PageFiles, StartDocumentCarriesThePolicyWithoutUnsafeEval) {
  // The adjacent literals join into one string that is compared whole, so a change in the order of
  // directives, a space or a host fails here too.
  const std::string policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
      "connect-src 'self' https://api.github.com https://github.com https://objects.githubusercontent.com";
  // An explicit path, a bare slash and no path at all have to lead to the same start document.
  for (const char* uri : {"app://localhost/index.html", "app://localhost/", "app://localhost"}) {
    SCOPED_TRACE(uri);
    const PageResponse response = answer_page_request(page_files(), uri);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.media_type, "text/html");
    EXPECT_EQ(header(response, "Content-Security-Policy"), policy);
  }
}

TEST(PageFiles, AnythingOutsideTheTableIsRefused) {
  // The cases are a missing file, a folder, a name in other case, a trailing slash, an encoded
  // NUL, then a wrong host, an added port, a wrong scheme and text that is no address. They all
  // get the same 404.
  for (const char* uri : {"app://localhost/missing.js", "app://localhost/assets/", "app://localhost/INDEX.HTML",
                          "app://localhost/index.html/", "app://localhost/index.html%00", "app://elsewhere/index.html",
                          "app://localhost:8080/index.html", "https://localhost/index.html", "not a uri"}) {
    SCOPED_TRACE(uri);
    const PageResponse response = answer_page_request(page_files(), uri);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(header(response, "Content-Security-Policy").has_value());
  }
  // Lookup keys begin with a slash, so the bare file name finds nothing, and neither does the
  // empty string.
  EXPECT_EQ(find_embedded(page_files(), "index.html"), nullptr);
  EXPECT_EQ(find_embedded(page_files(), ""), nullptr);
}

TEST(PageFiles, OnlyThePagesOwnOriginCountsAsThePage) {
  struct Case {
    const char* uri;
    bool page;
  };
  // Scheme and host have to match in full and a port rules the address out, while path, query and
  // fragment play no part: "?v=1#top" still counts as the page.
  for (const Case& c :
       {Case{"app://localhost/index.html", true}, Case{"app://localhost/assets/x.js?v=1#top", true},
        Case{"app://localhost.evil.example/", false}, Case{"app://localhost:1/", false},
        Case{"https://localhost/", false}, Case{"about:blank", false}, Case{"javascript:alert(1)", false}}) {
    EXPECT_EQ(is_page_uri(c.uri), c.page) << c.uri;
  }
}

TEST(EmbedFilesTool, LaysOutAPerfectHashForManyFilesAndRefusesAnEmptyFolder) {
  test::ScratchDir scratch;
  for (int i = 0; i < 400; ++i) test::write_file(scratch / ("page/assets/chunk-" + std::to_string(i) + ".js"), "x");
  test::write_file(scratch / "empty/.keep-out", "");
  std::filesystem::remove(scratch / "empty/.keep-out");
  const auto run = [&](const std::string& folder) {
    const std::string command = std::string(TARVEL_EMBED_FILES_PATH) + " " + (scratch / folder).string() + " " +
                                (scratch / "out.cpp").string() + " table 2>/dev/null";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. A command that did not exit normally
    // gives -1, which cannot pass for the 0 expected of a good run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("page"), 0);
  const std::string generated = test::read_file(scratch / "out.cpp");
  EXPECT_NE(generated.find("\"/assets/chunk-399.js\""), std::string::npos);
  EXPECT_NE(run("empty"), 0);
}

}  // namespace
}  // namespace tarvel::shell

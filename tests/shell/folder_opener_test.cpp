// Only an existing folder, named by an absolute path, reaches the desktop's handler.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/desktop/folder_opener.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {

TEST(FolderOpener, TakesOnlyAnExistingFolderByAnAbsolutePath) {
  test::ScratchDir scratch;
  const auto folder = scratch / "Shared photos #1";
  std::filesystem::create_directory(folder);
  std::ofstream(scratch / "run.sh") << "#!/bin/sh\n";

  struct Case {
    std::string path;
    bool opens;
  };
  const Case cases[] = {
      {folder.string(), true},
      {(scratch / "run.sh").string(), false},
      {(scratch / "missing").string(), false},
      {"Shared", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto uri = folder_uri(c.path);
    ASSERT_EQ(uri.has_value(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(uri.error(), "not a folder: " + c.path);
    }
  }
  // Characters that mean something in a URI are escaped, so the handler gets this folder and no other.
  EXPECT_EQ(folder_uri(folder.string()).value(), "file://" + scratch.path().string() + "/Shared%20photos%20%231");
}

}  // namespace
}  // namespace tarvel::shell

/*
 * Loads pairs of unusable files and checks that each result has no context and names the first
 * path, though the second is bad too.
 */
#include "net/tls_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace hearth {
namespace {

TEST(TlsContext, APairThatCantBeReadNamesItsFile) {
  const std::string dir = ::testing::TempDir();
  const std::string not_pem = dir + "hearth-tls-not.pem";
  // The temporary stream closes with this statement, so the text is written before Load reads it.
  std::ofstream(not_pem) << "hello\n";
  const std::string missing = dir + "hearth-tls-missing.pem";
  std::remove(missing.c_str());

  TTlsLoad load = TTlsContext::Load(missing, not_pem, TTlsAlpn::kNone);
  EXPECT_FALSE(load.Context);
  EXPECT_EQ(load.File, missing);
  EXPECT_EQ(load.Reason, "missing");

  // The first file's content is reported ahead of the second's absence.
  load = TTlsContext::Load(not_pem, missing, TTlsAlpn::kHttp11);
  EXPECT_FALSE(load.Context);
  EXPECT_EQ(load.File, not_pem);
  EXPECT_EQ(load.Reason, "not a PEM certificate");

  load = TTlsContext::Load(dir, missing, TTlsAlpn::kNone);  // a folder
  EXPECT_FALSE(load.Context);
  EXPECT_EQ(load.File, dir);
  std::remove(not_pem.c_str());
}

}  // namespace
}  // namespace hearth

// ArchiveTest: a loopback HTTPS archive with the test certificate and a client of the online archive
// that trusts it, for the tests of the archive's users.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "remote/client.h"
#include "support/https_archive.h"

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testCertificate().certFile.empty());
    ASSERT_TRUE(archive.running());
    RemoteClientConfig config;
    config.base = archive.base();
    config.extraCAFile = testCertificate().certFile;
    auto made = RemoteClient::create(config);
    ASSERT_TRUE(made.ok()) << made.error();
    client = *made;
  }
  HttpsArchive archive;
  std::shared_ptr<RemoteClient> client;
};

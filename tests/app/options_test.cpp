#include <gtest/gtest.h>

#include "app/options.h"

TEST(Options, Placeholder) { EXPECT_TRUE(parseOptions({}).ok()); }

#include "zbytevector.h"
#include <gtest/gtest.h>
using namespace Zembra;
TEST(ByteVector, Checksum) { EXPECT_EQ(ByteVector("abc").checksum(), 0x2C17398Cu); }

#include <gtest/gtest.h>

#include "common/uuid.h"

// Ids made in a batch keep the process-wide order with ids made one by one,
// and stay version 7 with the RFC variant, also when one millisecond holds
// more ids than its 12-bit counter has room for.
TEST(Uuid, BatchesKeepTheOrder) {
  std::vector<std::string> all;
  all.push_back(new_uuid_v7());
  for (const auto& id : new_uuids_v7(5000)) all.push_back(id);
  all.push_back(new_uuid_v7());
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i].size(), 36u);
    EXPECT_EQ(all[i][14], '7') << all[i];
    EXPECT_NE(std::string("89ab").find(all[i][19]), std::string::npos) << all[i];
    if (i) {
      EXPECT_LT(all[i - 1], all[i]) << i;
    }
  }
}

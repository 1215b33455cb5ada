// Whether a user may open a serial device node, and the hint when not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/tty/portlist.h"

TEST(PortList, MayOpenNodeByModeOwnerAndGroups) {
  const gid_t dialout = 20;
  struct Case {
    mode_t mode;
    uid_t owner, uid;
    std::vector<gid_t> groups;
    bool may;
    const char* why;  // a part of the reason when not
  };
  const Case cases[] = {
      {0660, 0, 1000, {1000, dialout}, true, ""},  // in the device's group
      {0660, 0, 1000, {1000}, false, "sudo usermod -aG dialout $USER"},
      {0600, 1000, 1000, {1000}, true, ""},  // the owner (a logind seat)
      {0400, 1000, 1000, {1000, dialout}, false, "permissions do not let you"},
      {0640, 0, 1000, {1000, dialout}, false, "permissions do not let you"},  // group may only read
      {0666, 0, 1000, {1000}, true, ""},
      {0600, 0, 0, {0}, true, ""},  // root
  };
  for (const Case& c : cases) {
    std::string why;
    const bool may =
        tty::mayOpenNode(S_IFCHR | c.mode, c.owner, dialout, "dialout", c.uid, c.groups, &why);
    EXPECT_EQ(may, c.may) << std::oct << c.mode;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    if (c.may) {
      EXPECT_TRUE(why.empty());
    }
  }
}

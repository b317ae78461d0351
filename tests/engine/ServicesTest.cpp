#include <gtest/gtest.h>

#include <memory>

#include "engine/Services.h"

using namespace arstage;

namespace {
class IGreeter {
 public:
  virtual ~IGreeter() = default;
  virtual int Greet() = 0;
};
class IOther {
 public:
  virtual ~IOther() = default;
};
class LoudGreeter : public IGreeter, public IOther {
 public:
  int Greet() override { return 42; }
};
}  // namespace

TEST(ServicesTest, ServicesAreFoundByTheirInterfaceType) {
  Services s;
  EXPECT_EQ(s.Get<IGreeter>(), nullptr);
  auto loud = std::make_shared<LoudGreeter>();
  s.Set<IGreeter>(loud);
  ASSERT_NE(s.Get<IGreeter>(), nullptr);
  EXPECT_EQ(s.Get<IGreeter>()->Greet(), 42);
  // Stored under one interface, the object is not found under another it also implements,
  // nor under its concrete type: the key is the type it was set as.
  EXPECT_EQ(s.Get<IOther>(), nullptr);
  EXPECT_EQ(s.Get<LoudGreeter>(), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<LoudGreeter>(s.Get<IGreeter>()), loud);
}

TEST(ServicesTest, SettingReplacesAndResetOrNullRemoves) {
  Services s;
  auto a = std::make_shared<LoudGreeter>();
  auto b = std::make_shared<LoudGreeter>();
  s.Set<IGreeter>(a);
  s.Set<IGreeter>(b);
  EXPECT_EQ(s.Get<IGreeter>().get(), b.get());
  s.Reset<IGreeter>();
  EXPECT_EQ(s.Get<IGreeter>(), nullptr);
  s.Set<IGreeter>(a);
  s.Set<IGreeter>(std::shared_ptr<IGreeter>());
  EXPECT_EQ(s.Get<IGreeter>(), nullptr);
}

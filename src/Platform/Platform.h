#pragma once

#include <memory>

class BundleInfo;
class Clock;
class Scheduler;
class UserDefaults;

// The one place where services reach the platform. Start-up installs the real implementations;
// tests install in-memory ones. Until something is installed, each accessor creates the real one.
namespace Platform {

UserDefaults& userDefaults();
void setUserDefaults(std::unique_ptr<UserDefaults> defaults);

Clock& clock();
void setClock(std::unique_ptr<Clock> clock);

Scheduler& mainScheduler();
void setMainScheduler(std::unique_ptr<Scheduler> scheduler);

BundleInfo& bundleInfo();
void setBundleInfo(std::unique_ptr<BundleInfo> info);

} // namespace Platform

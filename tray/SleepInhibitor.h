#pragma once
// Keeps the machine awake for the length of a timed sync: a logind "sleep" block inhibitor
// (its descriptor held until Release). Without a system bus or logind nothing is held.
#include <memory>

class IVelkSleepInhibitor {
public:
    virtual ~IVelkSleepInhibitor() = default;
    // ES_SYSTEM_REQUIRED | ES_CONTINUOUS: true when an inhibitor is now held.
    virtual bool Acquire() = 0;
    // ES_CONTINUOUS: the machine may sleep again.
    virtual void Release() = 0;
    virtual bool Held() const = 0;
};

std::unique_ptr<IVelkSleepInhibitor> VelkCreateLogindInhibitor();

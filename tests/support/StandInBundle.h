// Test helper: a bundle whose interface-file loading a test decides: offered and counted, not
// offered at all, or offered and failing. Its resources are those of the bundle at `path`.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "platform/bundle/NSBundle.h"

class StandInBundle : public NSBundle {
public:
    enum class Loading { Offered, NotOffered, Failing };

    StandInBundle(std::filesystem::path path, Ref<NSDictionary> info, Loading loading)
        : NSBundle(std::move(path), std::move(info)), loading_(loading) {}
    // A stand-in for `real`, with the same directory and manifest.
    static Ref<StandInBundle> standingInFor(const NSBundle& real, Loading loading) {
        return makeRef<StandInBundle>(real.bundlePath(), Ref<NSDictionary>(real.infoDictionary()),
                                      loading);
    }

    [[nodiscard]] bool respondsToLoadNibNamed() const noexcept override {
        return loading_ != Loading::NotOffered;
    }
    using NSBundle::loadNibNamed;
    bool loadNibNamed(const NSString* name, NibOwner* owner, NSArray** topLevelObjects,
                      std::string* error) const override {
        ++loads_;
        if (loading_ == Loading::Failing) {
            if (error) *error = "interface file: loading fails in this test";
            return false;
        }
        return NSBundle::loadNibNamed(name, owner, topLevelObjects, error);
    }
    void setLoading(Loading loading) noexcept { loading_ = loading; }
    // How many times loading was asked for, whatever came of it.
    [[nodiscard]] int loads() const noexcept { return loads_; }

private:
    Loading loading_;
    mutable int loads_ = 0;
};

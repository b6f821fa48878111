// Reference counts, the owning pointer, autorelease pools, send() and kind tests.
#include "platform/foundation/Object.h"

#include <memory>
#include <type_traits>

#include <gtest/gtest.h>

namespace {

// An object that counts its destructions and offers one operation of each result kind.
class Tracked : public Object {
public:
    explicit Tracked(int* destroyed) : destroyed_(destroyed) {}
    ~Tracked() override { ++*destroyed_; }

    long number() const { return 7; }
    bool flag() const { return true; }
    Tracked* self() { return this; }
    void touch(int amount) { touched += amount; }
    int touched = 0;

private:
    int* destroyed_;
};

class Derived : public Tracked {
public:
    using Tracked::Tracked;
};

// An object that, when destroyed, autoreleases another one into the pool being drained.
class Chained : public Object {
public:
    explicit Chained(Ref<Object> next) : next_(std::move(next)) {}
    ~Chained() override { autoreleased(std::move(next_)); }

private:
    Ref<Object> next_;
};

TEST(RefTest, CopyMoveAdoptAndResetKeepTheCountRight) {
    int destroyed = 0;
    Ref<Tracked> first = makeRef<Tracked>(&destroyed);
    EXPECT_EQ(first->retainCount(), 1);

    Ref<Tracked> copy = first;
    EXPECT_EQ(first->retainCount(), 2);
    Ref<Tracked> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(moved.get(), first.get());
    EXPECT_EQ(first->retainCount(), 2);

    moved.reset();
    EXPECT_EQ(first->retainCount(), 1);
    EXPECT_EQ(destroyed, 0);

    // adopt takes over the caller's reference without a retain of its own.
    Tracked* raw = first.leak();
    EXPECT_EQ(raw->retainCount(), 1);
    Ref<Tracked> adopted = Ref<Tracked>::adopt(raw);
    EXPECT_EQ(adopted->retainCount(), 1);

    // Converting to a base class reference shares the object.
    Ref<Object> base = adopted;
    EXPECT_EQ(adopted->retainCount(), 2);
    adopted = nullptr;
    EXPECT_EQ(destroyed, 0);
    base.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(RefTest, AssigningReleasesTheOldObject) {
    int destroyed = 0;
    Ref<Tracked> held = makeRef<Tracked>(&destroyed);
    Ref<Tracked> other = makeRef<Tracked>(&destroyed);
    held = other;
    EXPECT_EQ(destroyed, 1);
    held = held;  // self-assignment keeps the object
    EXPECT_EQ(other->retainCount(), 2);
}

// Two dialogs, each with a pool of its own, closed in the order they opened: the second pool goes
// last and must not hand the thread a pool that is already gone.
TEST(AutoreleasePoolTest, PoolsGivenUpOutOfOrderLeaveNoFreedPoolInCharge) {
#ifndef NDEBUG
    GTEST_SKIP() << "builds with assertions stop instead (the death test below)";
#else
    AutoreleasePool& before = AutoreleasePool::current();
    auto first = std::make_unique<AutoreleasePool>();
    auto second = std::make_unique<AutoreleasePool>();
    first.reset();
    EXPECT_EQ(&AutoreleasePool::current(), second.get());
    second.reset();
    EXPECT_EQ(&AutoreleasePool::current(), &before);
    int destroyed = 0;
    {
        AutoreleasePool pool;
        autoreleased(makeRef<Tracked>(&destroyed));
        EXPECT_EQ(pool.count(), 1u);
    }
    EXPECT_EQ(destroyed, 1);
#endif
}

TEST(AutoreleasePoolDeathTest, APoolGivenUpOutOfOrderStops) {
#ifdef NDEBUG
    GTEST_SKIP() << "checked only in builds with assertions";
#else
    EXPECT_DEATH(
        {
            auto first = std::make_unique<AutoreleasePool>();
            auto second = std::make_unique<AutoreleasePool>();
            first.reset();
        },
        "given up before the pools made after it");
#endif
}

TEST(AutoreleasePoolTest, NestedPoolsDrainOnlyTheirOwnObjects) {
    int destroyed = 0;
    AutoreleasePool outer;
    Tracked* kept = autoreleased(makeRef<Tracked>(&destroyed));
    {
        AutoreleasePool inner;
        EXPECT_EQ(&AutoreleasePool::current(), &inner);
        autoreleased(makeRef<Tracked>(&destroyed));
        autoreleased(makeRef<Tracked>(&destroyed));
        EXPECT_EQ(inner.count(), 2u);
        EXPECT_EQ(outer.count(), 1u);
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(&AutoreleasePool::current(), &outer);
    EXPECT_EQ(kept->retainCount(), 1);

    outer.drain();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(outer.count(), 0u);
}

TEST(AutoreleasePoolTest, DrainAlsoReleasesWhatReleasingAutoreleases) {
    int destroyed = 0;
    AutoreleasePool pool;
    autoreleased(makeRef<Chained>(makeRef<Tracked>(&destroyed)));
    pool.drain();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.count(), 0u);
}

TEST(AutoreleasePoolTest, AnObjectRetainedElsewhereOutlivesThePool) {
    int destroyed = 0;
    Ref<Tracked> owner;
    {
        AutoreleasePool pool;
        owner = Ref<Tracked>(autoreleased(makeRef<Tracked>(&destroyed)));
        EXPECT_EQ(owner->retainCount(), 2);
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(owner->retainCount(), 1);
}

TEST(SendTest, AnAbsentObjectReadsAsEmpty) {
    Tracked* absent = nullptr;
    EXPECT_EQ(send(absent, &Tracked::number), 0);
    EXPECT_FALSE(send(absent, &Tracked::flag));
    EXPECT_EQ(send(absent, &Tracked::self), nullptr);
    send(absent, &Tracked::touch, 3);  // does nothing, and must not crash
    EXPECT_EQ(send(Ref<Tracked>(), &Tracked::number), 0);
}

TEST(SendTest, APresentObjectRunsTheOperation) {
    int destroyed = 0;
    Ref<Derived> object = makeRef<Derived>(&destroyed);
    EXPECT_EQ(send(object, &Tracked::number), 7);
    EXPECT_TRUE(send(object.get(), &Tracked::flag));
    EXPECT_EQ(send(object, &Tracked::self), object.get());
    send(object, &Tracked::touch, 3);
    EXPECT_EQ(object->touched, 3);
}

TEST(KindTest, DerivedClassesAreOfTheBaseKind) {
    int destroyed = 0;
    Ref<Tracked> base = makeRef<Tracked>(&destroyed);
    Ref<Derived> derived = makeRef<Derived>(&destroyed);
    EXPECT_TRUE(isKindOf<Tracked>(derived.get()));
    EXPECT_TRUE(isKindOf<Object>(base.get()));
    EXPECT_FALSE(isKindOf<Derived>(base.get()));
    EXPECT_FALSE(isKindOf<Tracked>(nullptr));

    Object* asObject = derived.get();
    EXPECT_EQ(kindCast<Tracked>(asObject), derived.get());
    EXPECT_EQ(kindCast<Derived>(static_cast<Object*>(base.get())), nullptr);
}

}  // namespace

// A temporary owner must not turn into a plain pointer without a word: the object would be gone
// by the next statement.
static_assert(!std::is_convertible_v<Ref<Object>, Object*>);
static_assert(!std::is_convertible_v<const Ref<Object>&, const Object*>);

TEST(RefTest, ComparesByIdentityWithoutConverting) {
    int destroyed = 0;
    auto a = makeRef<Tracked>(&destroyed);
    Ref<Object> same(a);
    auto other = makeRef<Tracked>(&destroyed);
    EXPECT_TRUE(a == same);
    EXPECT_TRUE(a == a.get());
    EXPECT_TRUE(a != other);
    EXPECT_TRUE(Ref<Object>() == nullptr);
    EXPECT_TRUE(a != nullptr);
}

TEST(ObjectDeathTest, GivingUpAReferenceOfADestroyedObjectStops) {
#ifdef NDEBUG
    GTEST_SKIP() << "checked only in builds with assertions";
#else
    EXPECT_DEATH(
        {
            int destroyed = 0;
            auto* object = new Tracked(&destroyed);
            object->retain();
            object->release();
            object->release();  // the last reference: destroyed here
            object->release();  // one too many
        },
        "no reference left|heap-use-after-free");
#endif
}

#include <gtest/gtest.h>

#include "alloc/AllocationCounter.h"
#include "editor/EditorTestSupport.h"

// An open editor's frames run all the time. While nothing moves they must cost next to
// nothing, and they allocate nothing, the top bar's fourth-frame look included; nor do
// frames in which only the meters move, nor those after a parameter moved.
TEST (EditorAllocation, FramesAllocateNothing)
{
    brax::test::EditorRig rig;
    auto& editor = *rig.editor;
    auto& p = *rig.processor;

    for (int i = 0; i < 8; ++i)
        editor.tickAnimation (0.016);

    {
        brax::testing::AllocationGuard guard;
        for (int i = 0; i < 64; ++i)
            editor.tickAnimation (0.016);
        EXPECT_EQ (guard.count(), 0) << "frames with nothing moving";
    }

    {
        brax::testing::AllocationGuard guard;
        for (int i = 0; i < 64; ++i)
        {
            p.gainReductionDb.store ((float) (i % 16) * 2.0f);
            p.colourLevel.store ((float) (i % 5) / 4.0f);
            p.clipLatch.store (i % 20 == 0);
            editor.tickAnimation (0.016);
        }
        EXPECT_EQ (guard.count(), 0) << "frames with the meters moving";
    }

    // After a parameter moved every control looks again: no look-up by name, nothing built.
    long afterParameterChanges = 0;
    for (int i = 0; i < 16; ++i)
    {
        rig.automate ("ratio", (float) (i % 8));
        rig.automate ("mix", (float) (i * 5));
        brax::testing::AllocationGuard guard;
        editor.tickAnimation (0.016);
        afterParameterChanges += guard.count();
    }
    EXPECT_EQ (afterParameterChanges, 0) << "frames after parameters moved";
}

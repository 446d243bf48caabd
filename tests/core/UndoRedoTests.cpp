// Undo and redo of parameter changes through the processor's undo manager and parameter tree:
// UNDO then REDO gives back exactly the state before UNDO, the tree's own copying of values
// into its state never drops the redo step, every UNDO takes back one step, and the host hears
// every change.
#include "core/BraxProcessor.h"
#include "core/FactoryPresets.h"
#include "core/Parameters.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
/** What the host and the engine see of every parameter: its normalised value, and the plain
    value the engine reads. */
struct Seen
{
    std::vector<float> normalised, plain;
    bool operator== (const Seen& o) const { return normalised == o.normalised && plain == o.plain; }
};

void PrintTo (const Seen&, std::ostream* os) { *os << "(the values of every parameter)"; }

Seen seen (BraxProcessor& p)
{
    Seen s;
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        s.normalised.push_back (ranged->getValue());
        s.plain.push_back (p.parameters.getRawParameterValue (ranged->getParameterID())->load());
    }
    return s;
}

/** The parameters that differ between two states, with both values, for a failure message. */
std::string differences (BraxProcessor& p, const Seen& got, const Seen& want)
{
    std::string text;
    for (size_t i = 0; i < got.normalised.size(); ++i)
        if (got.normalised[i] != want.normalised[i] || got.plain[i] != want.plain[i])
            text += p.getParameters()[(int) i]->getName (40).toStdString() + ": "
                    + juce::String (got.plain[i], 9).toStdString() + " (" + juce::String (got.normalised[i], 9).toStdString()
                    + "), want " + juce::String (want.plain[i], 9).toStdString() + " ("
                    + juce::String (want.normalised[i], 9).toStdString() + "); ";
    return text;
}

/** The parameter tree copies parameter values into its state, and so into the undo history, on
    its own timer (and the top bar's keys before they act); here it runs at once. */
void treeTimer (BraxProcessor& p)
{
    p.parameters.copyState();
}

/** One edit as the panel makes it: a new transaction, then the value in a gesture. */
void edit (BraxProcessor& p, juce::RangedAudioParameter& parameter, float normalised)
{
    treeTimer (p);
    p.undoManager.beginNewTransaction();
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
    treeTimer (p);
}

/** What the host hears: per parameter index the number of changes and the last value. */
struct HostView : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        ++changes[index];
        last[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::map<int, int> changes;
    std::map<int, float> last;
};

/** Every parameter that differs between two states was reported to the host, last with the
    value it has now. */
void expectHostTold (BraxProcessor& p, const HostView& host, const Seen& from, const Seen& to)
{
    for (size_t i = 0; i < to.normalised.size(); ++i)
    {
        if (from.normalised[i] == to.normalised[i])
            continue;
        const auto index = (int) i;
        ASSERT_TRUE (host.changes.count (index) > 0) << p.getParameters()[index]->getName (40);
        EXPECT_EQ (host.last.at (index), to.normalised[i]) << p.getParameters()[index]->getName (40);
    }
}

/** UNDO of the last step, then REDO, with the tree's timer running after each as it does
    between two presses of the keys: UNDO gives `before`, REDO gives `after`, both exactly. */
void undoThenRedo (BraxProcessor& p, const Seen& before, const Seen& after)
{
    HostView host;
    p.addListener (&host);

    treeTimer (p);
    EXPECT_TRUE (p.undoManager.undo());
    treeTimer (p);
    const auto undone = seen (p);
    EXPECT_EQ (undone, before) << differences (p, undone, before);
    expectHostTold (p, host, after, undone);

    host.changes.clear();
    EXPECT_TRUE (p.undoManager.canRedo()) << "the redo step was dropped";
    EXPECT_TRUE (p.undoManager.redo());
    treeTimer (p);
    const auto redone = seen (p);
    EXPECT_EQ (redone, after) << differences (p, redone, after);
    expectHostTold (p, host, undone, redone);
    EXPECT_FALSE (p.undoManager.canRedo());

    p.removeListener (&host);
}

/** Takes back the steps one UNDO at a time: each gives the state before its step exactly. */
void unwind (BraxProcessor& p, const std::vector<Seen>& states)
{
    for (auto k = states.size() - 1; k > 0; --k)
    {
        treeTimer (p);
        ASSERT_TRUE (p.undoManager.undo()) << "step " << k;
        treeTimer (p);
        const auto now = seen (p);
        ASSERT_EQ (now, states[k - 1]) << "step " << k << ": " << differences (p, now, states[k - 1]);
    }
    EXPECT_FALSE (p.undoManager.canUndo());
}
} // namespace

// Positions of the skewed knobs whose values did not survive the tree's round trip through
// 0..1, each after the one before it (the first after the default).
TEST (UndoRedo, SkewedValuesThatDidNotRoundTripComeBackExactly)
{
    struct Row
    {
        const char* id;
        std::vector<float> positions;
    };
    const Row rows[] = {
        { "attack", { 0.001f, 0.082f, 0.095f, 0.097f, 0.129f, 0.134f } },
        { "release", { 0.001f, 0.087f, 0.121f, 0.122f, 0.125f, 0.127f } },
        { "schpf", { 0.13f, 0.14f, 0.145f, 0.197f, 0.199f, 0.213f } },
        { "sceqfreq", { 0.074f, 0.093f, 0.116f, 0.12f, 0.148f, 0.185f } },
        { "sceqq", { 0.206f, 0.221f, 0.223f, 0.227f, 0.228f, 0.237f } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        BraxProcessor p;
        auto& parameter = *p.parameters.getParameter (row.id);
        treeTimer (p);
        p.undoManager.clearUndoHistory();

        std::vector<Seen> states { seen (p) };
        for (const auto position : row.positions)
        {
            SCOPED_TRACE (position);
            edit (p, parameter, position);
            states.push_back (seen (p));
            undoThenRedo (p, states[states.size() - 2], states.back());
        }
        unwind (p, states);
    }
}

// 200 positions of every parameter, each undone and redone at once, then all taken back.
TEST (UndoRedo, EveryParameterAtRandomPositions)
{
    BraxProcessor p;
    juce::Random random (20240611);

    for (auto* base : p.getParameters())
    {
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (base);
        SCOPED_TRACE (parameter.getParameterID());
        treeTimer (p);
        p.undoManager.clearUndoHistory();

        std::vector<Seen> states { seen (p) };
        for (int i = 0; i < 200; ++i)
        {
            // A switch is set to 0 or 1: it keeps any other position as given, and its state
            // in the tree (off or on) gives 0 or 1 back.
            const auto position = parameter.isBoolean() ? (random.nextBool() ? 1.0f : 0.0f) : random.nextFloat();
            edit (p, parameter, position);
            if (seen (p) == states.back())
                continue; // nothing changed: no step (a switch set to what it was)

            SCOPED_TRACE (position);
            states.push_back (seen (p));
            undoThenRedo (p, states[states.size() - 2], states.back());
        }
        unwind (p, states);
    }
}

// The factory presets loaded one after the other, each load undone and redone, then all taken
// back ("Kick Front Door" and "Room Size + Cymbal Tame" lost their redo step).
TEST (UndoRedo, SequentialFactoryPresetLoads)
{
    BraxProcessor p;
    treeTimer (p);
    p.undoManager.clearUndoHistory();

    juce::StringArray names;
    std::vector<Seen> states { seen (p) };
    for (int i = 0; i < brax::presets::factoryPresetCount(); ++i)
    {
        const juce::String name (brax::presets::factoryPresets()[(size_t) i].name);
        SCOPED_TRACE (name);
        names.add (name);
        p.loadPreset (i);
        if (seen (p) == states.back())
            continue;
        states.push_back (seen (p));
        undoThenRedo (p, states[states.size() - 2], states.back());
    }
    EXPECT_TRUE (names.contains ("Kick Front Door"));
    EXPECT_TRUE (names.contains ("Room Size + Cymbal Tame"));
    unwind (p, states);
    ulmo::settings::file()->removeValue (ulmo::settings::key::recentPresets); // the loads listed themselves
}

// A session saved, loaded and saved again gives the same chunk: every value a parameter holds
// survives the trip through the state.
TEST (UndoRedo, StateSavedAfterLoadingIsTheStateLoaded)
{
    juce::Random random (7);
    for (int round = 0; round < 20; ++round)
    {
        BraxProcessor source;
        for (auto* parameter : source.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (brax::isMonitoringParameter (ranged->getParameterID()))
                continue; // saved off
            parameter->setValueNotifyingHost (ranged->isBoolean() ? (random.nextBool() ? 1.0f : 0.0f) : random.nextFloat());
        }

        juce::MemoryBlock first, second;
        source.getStateInformation (first);
        BraxProcessor target;
        target.setStateInformation (first.getData(), (int) first.getSize());
        target.getStateInformation (second);
        EXPECT_EQ (first, second) << "round " << round;
        EXPECT_EQ (seen (target), seen (source)) << differences (target, seen (target), seen (source));
    }
}

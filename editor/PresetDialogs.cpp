// The editor's glass overlay with the preset browser, the save and edit dialogs, the
// question before a preset is replaced, and the SAVE key's quick save.
#include "editor/BraxEditor.h"

#include "core/BraxProcessor.h"
#include "core/FactoryPresets.h"
#include "core/Presets.h"
#include "core/Settings.h"
#include "editor/PresetCallbacks.h"
#include "ulmo/ui/Glass.h"
#include "ulmo/ui/HostKeyboard.h"
#include "ulmo/ui/PresetBrowser.h"

namespace
{
// The largest scale an overlay card is drawn at; openOverlay caps its fit here.
constexpr float maxOverlayFit = 36.0f / 35.0f;
// Passed to each metadata plate as its scale.
constexpr float plateScale = 4.0f / 3.0f;

int factoryCount()
{
    return brax::presets::factoryPresetCount();
}
} // namespace

//==============================================================================
void BraxEditor::closeLater (std::function<void (BraxEditor&)> function)
{
    // Runs f on a later message-loop turn, and only while the editor still exists. Deferring it
    // lets an overlay's own callback close the overlay without deleting the code that is running.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<BraxEditor> (this), f = std::move (function)]
    {
        if (auto* editor = safe.getComponent())
            f (*editor);
    });
}

void BraxEditor::openOverlay (std::unique_ptr<juce::Component> component, juce::Point<int> cardSize, float margin)
{
    // Clearing any previous overlay first keeps exactly one. Hiding the value bubble keeps it from
    // showing over the glass.
    closeOverlay();
    valueBubble.setVisible (false);

    // The overlay's own close request is deferred through closeLater. Focus returns to the editor
    // only if it is still on screen.
    overlay.reset (new ulmo::GlassOverlay (content, std::move (component), cardSize, [this]
    {
        closeLater ([] (BraxEditor& e)
        {
            e.closeOverlay();
            if (e.isShowing())
                e.grabKeyboardFocus();
        });
    }));

    overlay->setVisible (true);
    content.addAndMakeVisible (*overlay);

    const auto ch = (float) content.getHeight();
    // The fit scale for the card plus margin in both directions, capped at maxOverlayFit. The
    // overlay is made 1/f of the content so the transform stretches it back over all of it.
    // Example: content height 408, card 1160 x 400, margin 8: (408 - 8) / 400 = 1.0, if the width
    // allows it.
    const auto f = juce::jmin (((float) layoutWidth - margin) / (float) cardSize.x, (ch - margin) / (float) cardSize.y,
                               maxOverlayFit);

    overlay->setBounds (0, 0, juce::roundToInt ((float) layoutWidth / f), juce::roundToInt (ch / f));
    overlay->setTransform (juce::AffineTransform::scale (f));
    // Takes the focus only when the overlay is on screen.
    overlay->toFront (overlay->isShowing());

    // It opens for keys (Escape closes it), also after a click that the host answers.
    if (overlay->isShowing())
        ulmo::keyboard::holdFocus (*overlay);
}

void BraxEditor::closeOverlay()
{
    // The overlay is detached from content before it is deleted, then the host keyboard is handed
    // back later.
    if (overlay != nullptr)
    {
        content.removeChildComponent (overlay.get());
        overlay.reset();
        hostKeyboard.handBackLater();
    }

    // Cleared without condition, also when no overlay was open.
    presetBrowser = nullptr;
    aboutCard = nullptr;
    pendingReply = nullptr;
}

void BraxEditor::giveKeyboardToNewDialog()
{
    // Index 0 is the topmost modal component. Only a separate desktop window that is neither the
    // editor nor inside it is handled.
    auto* dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0);

    if (dialog == nullptr || ! dialog->isOnDesktop() || dialog == this || isParentOf (dialog))
        return;

    // Focus goes to the dialog's typing field when there is one, else to the dialog itself.
    if (auto* field = ulmo::keyboard::typingFieldIn (*dialog))
    {
        ulmo::keyboard::focusWhenShown (*field);

        // The framework's file dialog closes on Escape, also from its name box, which takes
        // Escape itself.
        if (dynamic_cast<juce::FileChooserDialogBox*> (dialog) != nullptr && ! field->onEscapeKey)
            field->onEscapeKey = [safe = juce::Component::SafePointer<juce::Component> (dialog)]
            {
                // Reached through a safe pointer, so a field that outlives its dialog does
                // nothing. The handler is set only when the field has none yet.
                if (auto* d = safe.getComponent())
                    d->setVisible (false);
            };
    }
    else
    {
        ulmo::keyboard::focusWhenShown (*dialog);
    }

    // Whichever branch ran, the host keyboard is given back once the dialog goes.
    hostKeyboard.giveBackAfter (*dialog);
}

void BraxEditor::dismissPresetQuestions()
{
    if (auto* question = replaceQuestion.getComponent())
    {
        // The look is dropped before closing. exitModalState with 0 is not the REPLACE answer (1),
        // so the question's callback takes the not-replaced path.
        question->setLookAndFeel (nullptr);
        question->exitModalState (0);
        question->setVisible (false);
    }
}

//==============================================================================
void BraxEditor::showPresetBrowser (bool show)
{
    // Closes the overlay only when the browser is the one open; any other overlay is left alone.
    if (! show)
    {
        if (presetBrowser != nullptr)
            closeOverlay();
        return;
    }

    if (presetBrowser != nullptr)
        return;

    auto callbacks = brax::ui::presetCallbacks (processor);
    auto* p = &processor;

    callbacks.loadItem = [this, p] (const ulmo::PresetBrowser::Item& item)
    {
        // User items are offset by factoryCount into program numbers; factory items use their
        // table index as it is.
        p->loadPreset (item.index + (item.user ? factoryCount() : 0));
        refreshTopBar();
    };
    callbacks.saveAs = [this] { showSavePanel(); };
    callbacks.editItemMeta = [this] (const ulmo::PresetBrowser::Item& item) { showEditMeta (item.index); };
    callbacks.close = [this]
    {
        // Deferred so the browser is not deleted inside its own callback. It is checked again
        // then, since by that time the overlay may hold something else or nothing.
        closeLater ([] (BraxEditor& e)
        {
            if (e.presetBrowser != nullptr)
                e.closeOverlay();
        });
    };
    callbacks.keepOpen = []
    {
        return ulmo::settings::getBool (ulmo::settings::key::presetKeepOpen, ulmo::settings::defaults::presetKeepOpen);
    };
    callbacks.setKeepOpen = [] (bool on) { ulmo::settings::setValue (ulmo::settings::key::presetKeepOpen, on); };
    callbacks.compact = true;

    auto browser = std::make_unique<ulmo::PresetBrowser> (std::move (callbacks));
    auto* raw = browser.get();

    // The card grows wider as the height-based scale falls, so the scaled card keeps about the
    // same width on screen. Example: height 408 gives x = 1.0 and a card 1160 wide; height 208
    // gives x = 0.5 and a card 2320 wide.
    const auto x = (float) (content.getHeight() - 8) / 400.0f;
    const auto cardWidth = juce::roundToInt (1160.0f / juce::jmin (x, maxOverlayFit));

    openOverlay (std::move (browser), { cardWidth, 400 }, 8.0f);
    // Set only after openOverlay, because openOverlay's closeOverlay clears presetBrowser.
    presetBrowser = raw;

    // Its list takes the arrows, Return and Escape at once.
    if (raw->isShowing())
        ulmo::keyboard::holdFocus (*raw);
}

//==============================================================================
ulmo::PresetMetaPlate::Options BraxEditor::plateOptions() const
{
    ulmo::PresetMetaPlate::Options options;
    // "User" comes first, ahead of the browser's sections.
    options.categories.add ("User");
    options.categories.addArray (brax::ui::browserCategories());
    options.splitTags = [] (const juce::String& text) { return brax::presets::splitTags (text); };
    options.knownTags = brax::presets::factoryTagList();
    return options;
}

void BraxEditor::quickSave()
{
    const auto i = processor.currentPresetIndex;

    // Only a current user program is saved in place; anything isUserProgram rejects opens the save
    // panel.
    if (! processor.isUserProgram (i))
    {
        showSavePanel();
        return;
    }

    // The program number minus factoryCount is the file's position in userPresetFiles. Reading its
    // meta keeps the category, tags and description on save.
    const auto file = processor.userPresetFiles[i - factoryCount()];
    processor.saveUserPreset (processor.getPresetName(), brax::presets::readUserMeta (file));

    if (presetBrowser != nullptr)
        presetBrowser->refresh();
}

void BraxEditor::showSavePanel()
{
    const auto i = processor.currentPresetIndex;
    const auto name = processor.getPresetName();

    ulmo::PresetMetaPlate::Values values;
    // "Default" with no current preset is offered as "My preset"; any other name is kept.
    values.name = (i < 0 && name == "Default") ? juce::String ("My preset") : name;
    values.category = "User";

    // A user preset fills the fields from its file and a factory preset from its table entry; with
    // no current preset, the category stays "User".
    if (processor.isUserProgram (i))
    {
        const auto meta = brax::presets::readUserMeta (processor.userPresetFiles[i - factoryCount()]);
        values.category = brax::ui::browserCategoryFor (meta.category);
        values.tags = meta.tags;
        values.description = meta.description;
    }
    else if (i >= 0 && i < factoryCount())
    {
        const auto& record = brax::presets::factoryPresets()[(size_t) i];
        values.category = brax::ui::browserCategoryFor (record.category);
        values.tags = record.searchWords;
    }

    showSavePlate (values);
}

void BraxEditor::showSavePlate (const ulmo::PresetMetaPlate::Values& values)
{
    ulmo::PresetMetaPlate::show (content, "Save preset", true, values, plateOptions(),
                                 [safe = juce::Component::SafePointer<BraxEditor> (this)] (const ulmo::PresetMetaPlate::Values& v)
                                 {
                                     if (auto* editor = safe.getComponent())
                                     {
                                         // The plate's values become the meta. The save is asked
                                         // not to overwrite, so an existing file leads to the
                                         // replace question.
                                         brax::presets::UserMeta meta;
                                         meta.category = v.category;
                                         meta.tags = v.tags;
                                         meta.description = v.description;

                                         // Not replacing an existing preset brings back what was
                                         // typed, so that another name can be given.
                                         editor->saveAsWith (v.name, meta, false, [safe, v]
                                         {
                                             if (auto* e = safe.getComponent())
                                                 e->showSavePlate (v);
                                         });
                                     }
                                 },
                                 plateScale);
}

void BraxEditor::showEditMeta (int k)
{
    // k is a position in userPresetFiles; out of range does nothing.
    if (k < 0 || k >= processor.userPresetFiles.size())
        return;

    const auto file = processor.userPresetFiles[k];
    const auto meta = brax::presets::readUserMeta (file);

    ulmo::PresetMetaPlate::Values values;
    values.name = file.getFileNameWithoutExtension();
    values.category = brax::ui::browserCategoryFor (meta.category);
    values.tags = meta.tags;
    values.description = meta.description;

    ulmo::PresetMetaPlate::show (content, "Edit preset", false, values, plateOptions(),
                                 [safe = juce::Component::SafePointer<BraxEditor> (this), k] (const ulmo::PresetMetaPlate::Values& v)
                                 {
                                     auto* editor = safe.getComponent();

                                     if (editor == nullptr)
                                         return;

                                     brax::presets::UserMeta m;
                                     m.category = v.category;
                                     m.tags = v.tags;
                                     m.description = v.description;
                                     // The k captured when the plate opened, plus factoryCount,
                                     // gives the program number.
                                     editor->processor.updateUserPresetMeta (factoryCount() + k, m);

                                     if (editor->presetBrowser != nullptr)
                                         editor->presetBrowser->refresh();
                                 },
                                 plateScale);
}

void BraxEditor::saveAsWith (const juce::String& name, const brax::presets::UserMeta& meta, bool overwrite,
                             std::function<void()> notReplaced)
{
    // The store's own file-name rule, so the file asked about is the file written.
    const auto n = brax::presets::legalPresetName (name);

    // A name that the store's rule reduces to nothing saves nothing.
    if (n.isEmpty())
        return;

    const auto file = brax::presets::presetsFolder().getChildFile (n + brax::presets::presetFileExtension);

    // With no such file yet, or with overwrite, it saves at once and refreshes the browser and the
    // top bar.
    if (! file.existsAsFile() || overwrite)
    {
        processor.saveUserPreset (n, meta);

        if (presetBrowser != nullptr)
            presetBrowser->refresh();

        refreshTopBar();
        return;
    }

    // Closes any earlier replace question first, so only one is open.
    dismissPresetQuestions();

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle ("Save preset")
                             .withMessage ("A preset named \"" + n + "\" exists. Replace it?")
                             .withButton ("REPLACE")
                             .withButton ("CANCEL")
                             .withAssociatedComponent (this);

    juce::AlertWindow::showAsync (options, [safe = juce::Component::SafePointer<BraxEditor> (this), n, meta,
                                            notReplaced = std::move (notReplaced)] (int result)
    {
        auto* editor = safe.getComponent();

        if (editor == nullptr)
            return;

        // REPLACE, the first button, gives 1 and saves again with overwrite on and no notReplaced.
        // Any other result runs notReplaced when one was given.
        if (result == 1)
            editor->saveAsWith (n, meta, true);
        else if (notReplaced)
            notReplaced();
    });

    // The question just opened is the top modal component: kept so it closes with the editor.
    if (auto* top = juce::ModalComponentManager::getInstance()->getModalComponent (0))
        if (dynamic_cast<juce::AlertWindow*> (top) != nullptr)
            replaceQuestion = top;

    // Moves the keyboard to the question when it opened as its own desktop window.
    giveKeyboardToNewDialog();
}

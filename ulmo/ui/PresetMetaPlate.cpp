/*
 * Shows a modal plate of 480 by 296 units for editing a preset's name, category, tags and
 * description, drawn over a blurred copy of its parent. show() builds the blurred backdrop,
 * creates the plate, scales it to fit and moves focus; after that, mouse, key and text-editor
 * callbacks change the chip list, the category index and the hover code, and paint() redraws from
 * that state. Every layout rectangle is an offset from origin(), so paint, hit-testing and
 * resized() agree on where things are. save() and close() end the plate by hiding it and deleting
 * it later on the message thread. If the parent is deleted first, componentBeingDeleted deletes
 * the plate at once.
 */
#include "ulmo/ui/PresetMetaPlate.h"

#include "ulmo/ui/Drawing.h"
#include "ulmo/ui/Fonts.h"
#include "ulmo/ui/Helpers.h"
#include "ulmo/ui/Looks.h"
#include "ulmo/ui/Palette.h"

#include <cmath>

namespace ulmo
{
namespace
{
// Tag chips, the overflow badge and the add-tag slot all measure and draw with this one font, so
// chip widths in chipBounds() match the drawn text.
juce::Font chipFont()
{
    return fontFor (1, 11.0f, 0.12f);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
} // namespace

//==============================================================================
void PresetMetaPlate::Box::focusGained (FocusChangeType cause)
{
    // paint() draws each field's focus ring from the boxes' focus state, so the parent plate must
    // repaint whenever a box gains focus.
    TextField::focusGained (cause);
    if (auto* p = getParentComponent())
        p->repaint();
}

void PresetMetaPlate::Box::focusLost (FocusChangeType cause)
{
    // Repaints for the same reason as focusGained, so the focus ring is removed when focus leaves.
    TextField::focusLost (cause);
    if (auto* p = getParentComponent())
        p->repaint();
}

//==============================================================================
float PresetMetaPlate::fittedScale (int parentWidth, int parentHeight, float requested)
{
    // The plate with a margin of parent pixels on every side; the backdrop covers the rest.
    constexpr float margin = 8.0f;
    // Worked example with a 400 by 300 parent: (400 - 16) / 480 = 0.8 and (300 - 16) / 296 ≈ 0.96,
    // so room is 0.8, and a requested scale of 1 becomes 0.8.
    const auto room = juce::jmin (((float) parentWidth - 2.0f * margin) / 480.0f, ((float) parentHeight - 2.0f * margin) / 296.0f);
    // A scale of zero or less means no preference, so 1 is used.
    const auto wanted = requested > 0.0f ? requested : 1.0f;
    // If the parent is smaller than the two margins, room is zero or negative; the wanted scale is
    // then returned unclamped rather than a scale of zero or less.
    return room > 0.0f ? juce::jmin (wanted, room) : wanted;
}

// Returns the plate it creates. The parent owns it as a child, but the plate deletes itself
// through close() or when the parent goes away, so callers must not delete the returned pointer.
PresetMetaPlate* PresetMetaPlate::show (juce::Component& parentComponent, const juce::String& titleText, bool newPreset,
                                        const Values& initial, Options plateOptions, SaveFunction saveFunction, float scale)
{
    // A half-resolution copy of what the plate covers, blurred.
    const auto snap = parentComponent.createComponentSnapshot (parentComponent.getLocalBounds(), true, 0.5f)
                          .convertedToFormat (juce::Image::ARGB);
    // Filled inside the block below, then moved into the plate, which stretches it over its whole
    // area in paint().
    juce::Image blurred;
    {
        // The kernel reads 6 pixels either side; a transparent margin of that width gives the
        // same result as the kernel's own edge handling (pixels outside count as zero)
        // without it forming pointers outside the picture.
        constexpr int margin = 6;
        // This is where the snapshot sits inside the padded source, and it is the only area the
        // blur writes to.
        const juce::Rectangle<int> inner (margin, margin, snap.getWidth(), snap.getHeight());
        juce::Image source (juce::Image::ARGB, snap.getWidth() + 2 * margin, snap.getHeight() + 2 * margin, true,
                            juce::SoftwareImageType());
        {
            juce::Graphics g (source);
            g.drawImageAt (snap, margin, margin);
        }
        juce::Image padded (juce::Image::ARGB, source.getWidth(), source.getHeight(), true, juce::SoftwareImageType());
        // A kernel of 2 * 6 + 1 = 13 taps covers the 6 pixels read on either side of each pixel.
        juce::ImageConvolutionKernel kernel (2 * margin + 1);
        kernel.createGaussianBlur (6.0f);
        // Blurs from the source into the separate image padded, so the kernel never reads pixels
        // it has already written.
        kernel.applyToImage (padded, source, inner);
        // Cuts the margin off again, so the result has the snapshot's size; createCopy detaches it
        // from the padded image.
        blurred = padded.getClippedImage (inner).createCopy();
    }

    auto* plate = new PresetMetaPlate (std::move (blurred), titleText, newPreset, initial, std::move (plateOptions),
                                       std::move (saveFunction));

    // From here on, scale is the fitted value, and the bounds and transform below both use it.
    scale = fittedScale (parentComponent.getWidth(), parentComponent.getHeight(), scale);
    // The bounds are the parent's size divided by the scale, so after the transform the plate
    // covers the parent exactly: a 400 wide parent at scale 0.8 gives a width of 500, drawn 400
    // wide.
    plate->setBounds (0, 0, (int) std::round ((double) parentComponent.getWidth() / scale),
                      (int) std::round ((double) parentComponent.getHeight() / scale));
    plate->setTransform (juce::AffineTransform::scale (scale));
    plate->setVisible (true);
    parentComponent.addAndMakeVisible (plate);
    // Stored so the destructor can remove the listener; it is cleared in componentBeingDeleted if
    // the parent goes first.
    plate->parent = &parentComponent;
    // The listener lets componentBeingDeleted delete the plate together with its parent.
    parentComponent.addComponentListener (plate);
    // The plate asks for focus only when it is on screen, since focus cannot go to a component
    // that is not showing.
    plate->toFront (plate->isShowing());

    // Selecting the suggested name lets the first keystroke replace it.
    if (newPreset)
        plate->name.selectAll();

    if (plate->isShowing())
    {
        // A new preset starts in the name box. An existing preset's name is read-only, so it
        // starts in the description.
        if (newPreset)
            plate->name.grabKeyboardFocus();
        else
            plate->description.grabKeyboardFocus();
    }

    return plate;
}

PresetMetaPlate::PresetMetaPlate (juce::Image image, const juce::String& titleText, bool newPreset, const Values& initial,
                                  Options plateOptions, SaveFunction saveFunction)
    : backdrop (std::move (image)),
      title (titleText),
      isNew (newPreset),
      options (std::move (plateOptions)),
      onSave (std::move (saveFunction))
{
    using namespace palette;

    // categories is never empty after this line, so options.categories[categoryIndex] and the
    // clamp in setCategoryIndex always have an entry to refer to.
    if (options.categories.isEmpty())
        options.categories.add ("User");

    setWantsKeyboardFocus (true);
    // The plate takes keyboard focus itself, so keyPressed can handle Return, Escape and Tab when
    // no box has focus.
    keyboard::markTakesKeys (*this);

    // The name can only be edited for a new preset; an existing preset's name is dimmed to alpha
    // 140, made read-only and shown without a caret.
    styleBox (name, fontFor (2, 15.0f, 0.02f), isNew ? chalkWarm : chalkWarm.withAlpha ((juce::uint8) 140));
    name.setText (initial.name, false);
    name.setReadOnly (! isNew);
    name.setCaretVisible (isNew);

    styleBox (description, fontFor (4, 13.0f, 0.0f), mistWarm);
    description.setText (initial.description, false);
    description.setTextToShowWhenEmpty ("One line, optional", silverWarm.withAlpha ((juce::uint8) 153));

    styleBox (tagInput, chipFont(), mistWarm);
    tagInput.setIndents (6, 0);
    tagInput.setTextToShowWhenEmpty ("tag", silverWarm.withAlpha ((juce::uint8) 153));
    // Limits typed tag text to 32 characters.
    tagInput.setInputRestrictions (32);

    for (auto* box : { &name, &description, &tagInput })
    {
        box->addListener (this);
        // All three boxes are added hidden; the next lines show only name and description. The tag
        // box appears only while tagInputOpen is set.
        addChildComponent (*box);
    }

    name.setVisible (true);
    description.setVisible (true);

    // Initial tags pass through the same splitter as typed ones, so they are trimmed, lowercased
    // and deduplicated the same way.
    chips = splitTags (initial.tags.joinIntoString (","));
    // A category that is not in the list gives indexOf -1, which is clamped to the first category.
    categoryIndex = juce::jmax (0, options.categories.indexOf (initial.category));
}

PresetMetaPlate::~PresetMetaPlate()
{
    // parent becomes null if the parent was deleted first, so only a live parent has the listener
    // removed.
    if (auto* p = parent.getComponent())
        p->removeComponentListener (this);

    for (auto* box : { &name, &description, &tagInput })
        box->removeListener (this);
}

//==============================================================================
juce::Point<int> PresetMetaPlate::origin() const
{
    // Centres the 480 by 296 plate: for a plate 500 wide the left edge is 250 - 240 = 10.
    return { (int) std::round ((double) getWidth() / 2.0 - 240.0), (int) std::round ((double) getHeight() / 2.0 - 148.0) };
}

juce::Rectangle<float> PresetMetaPlate::plateBounds() const
{
    const auto o = origin().toFloat();
    return { o.x, o.y, 480.0f, 296.0f };
}

// The drawn field frame; resized() places the name box 1 unit inside it on each side.
juce::Rectangle<float> PresetMetaPlate::nameBounds() const
{
    const auto o = origin().toFloat();
    return { o.x + 34.0f, o.y + 81.0f, 250.0f, 30.0f };
}

juce::Rectangle<float> PresetMetaPlate::categoryBounds() const
{
    const auto o = origin().toFloat();
    return { o.x + 298.0f, o.y + 81.0f, 148.0f, 30.0f };
}

juce::Rectangle<float> PresetMetaPlate::tagsBounds() const
{
    const auto o = origin().toFloat();
    return { o.x + 34.0f, o.y + 139.0f, 412.0f, 30.0f };
}

juce::Rectangle<float> PresetMetaPlate::descriptionBounds() const
{
    const auto o = origin().toFloat();
    return { o.x + 34.0f, o.y + 197.0f, 412.0f, 30.0f };
}

juce::Rectangle<float> PresetMetaPlate::saveBounds() const
{
    const auto o = origin().toFloat();
    // The width is the caption width rounded up plus 14 units of padding each side; the key's
    // right edge is aligned with the fields' right edge at 446.
    const auto ws = std::ceil (textWidth (fontFor (2, 10.0f, 0.2f), "SAVE")) + 28.0f;
    return { o.x + 446.0f - ws, o.y + 248.0f, ws, 26.0f };
}

juce::Rectangle<float> PresetMetaPlate::cancelBounds() const
{
    const auto o = origin().toFloat();
    const auto wc = std::ceil (textWidth (fontFor (2, 10.0f, 0.2f), "CANCEL")) + 28.0f;
    // Cancel sits 8 units left of Save, so its position follows from Save's measured width.
    return { saveBounds().getX() - 8.0f - wc, o.y + 248.0f, wc, 26.0f };
}

// Returns one rectangle for each shown chip, then an overflow badge if any chips are hidden, then
// the add-tag slot last; callers rely on rects.back() always being the slot.
PresetMetaPlate::ChipLayout PresetMetaPlate::chipBounds() const
{
    const auto o = origin().toFloat();
    const auto top = o.y + 144.0f;
    auto x = o.x + 39.0f;
    const auto right = o.x + 441.0f;
    // While the tag box is open the slot is a fixed 120 wide for typing; otherwise it is as wide
    // as its caption plus 16.
    const auto slot = tagInputOpen ? 120.0f : std::ceil (textWidth (chipFont(), "+ ADD TAG")) + 16.0f;

    ChipLayout layout;

    for (int i = 0; i < chips.size(); ++i)
    {
        // Each chip's text width plus 26 leaves room for the left inset and the remove glyph at
        // the right.
        const auto w = std::ceil (textWidth (chipFont(), chips[i].toUpperCase())) + 26.0f;
        const auto last = i == chips.size() - 1;

        // A chip is placed only if the gap and the slot still fit after it, plus 40 for an
        // overflow badge unless it is the last chip. The loop stops at the first chip that does
        // not fit, so shorter chips after it are never tried.
        if (x + w + 6.0f + slot + (last ? 0.0f : 40.0f) > right)
            break;

        layout.rects.push_back ({ x, top, w, 20.0f });
        x += w + 6.0f;
        ++layout.shown;
    }

    if (layout.shown < chips.size())
    {
        // The badge is 34 wide with a 6 unit gap, which matches the 40 reserved in the fit test
        // above.
        layout.rects.push_back ({ x, top, 34.0f, 20.0f });
        x += 40.0f;
    }

    layout.rects.push_back ({ x, top, slot, 20.0f });
    return layout;
}

//==============================================================================
juce::StringArray PresetMetaPlate::defaultSplitTags (const juce::String& text)
{
    // Splits on commas, strips any leading '#' characters, then trims and lowercases each piece,
    // keeping the first copy of each non-empty result. For example "#Lo-Fi, ,##lofi,Pad,pad" gives
    // lo-fi, lofi and pad.
    juce::StringArray pieces, tags;
    pieces.addTokens (text, ",", {});

    for (auto piece : pieces)
    {
        piece = piece.trim();
        while (piece.startsWithChar ('#'))
            piece = piece.substring (1);
        piece = piece.trim().toLowerCase();

        if (piece.isNotEmpty())
            tags.addIfNotAlreadyThere (piece);
    }

    return tags;
}

juce::StringArray PresetMetaPlate::splitTags (const juce::String& text) const
{
    // A splitter supplied in the options replaces the default one for every tag path: initial
    // tags, committed input and currentValues.
    return options.splitTags ? options.splitTags (text) : defaultSplitTags (text);
}

void PresetMetaPlate::addTags (const juce::String& text)
{
    for (const auto& t : splitTags (text))
        chips.addIfNotAlreadyThere (t);

    // The chip count changes the slot's position, so the tag box is laid out again.
    resized();
    repaint();
}

void PresetMetaPlate::removeTag (int index)
{
    if (juce::isPositiveAndBelow (index, chips.size()))
        chips.remove (index);

    // Chip indices after the removed one shift down, so the stored hover code is cleared rather
    // than left pointing at another chip.
    hover = 0;
    resized();
    repaint();
}

void PresetMetaPlate::commitTagInput()
{
    // Each piece is passed through addTags, which splits it again and adds only tags not already
    // present.
    for (const auto& t : splitTags (tagInput.getText()))
        addTags (t);

    tagInput.setText ({}, false); // text and undo history
    repaint();
}

// Returns the first known tag, in options order, that starts with the trimmed, lowercased input,
// differs from it and is not already a chip. For example "pa" with known tags pad and pads gives
// pad. Empty input gives an empty string.
juce::String PresetMetaPlate::tagSuggestion() const
{
    const auto typed = tagInput.getText().trim().toLowerCase();

    if (typed.isEmpty())
        return {};

    for (const auto& known : options.knownTags)
        if (known.startsWith (typed) && known != typed && ! chips.contains (known))
            return known;

    return {};
}

// Text still in the open tag box is included in the result without committing it, so saving never
// drops half-entered tags.
PresetMetaPlate::Values PresetMetaPlate::currentValues() const
{
    Values v;
    v.name = name.getText().trim();
    v.category = options.categories[categoryIndex];
    v.tags = chips;

    if (tagInput.getText().trim().isNotEmpty())
        for (const auto& t : splitTags (tagInput.getText()))
            v.tags.addIfNotAlreadyThere (t);

    v.description = description.getText().trim();
    return v;
}

void PresetMetaPlate::setCategoryIndex (int index)
{
    // Clamped to the list range; the list is never empty after construction, so the range is
    // always valid.
    categoryIndex = juce::jlimit (0, options.categories.size() - 1, index);
    repaint();
}

//==============================================================================
void PresetMetaPlate::save()
{
    // After close() has started, a second save, for example from Return during teardown, does
    // nothing.
    if (closing)
        return;

    const auto values = currentValues();

    // A new preset needs a name: with an empty name the name box is focused again and nothing is
    // saved or closed.
    if (isNew && values.name.isEmpty())
    {
        name.grabKeyboardFocus();
        return;
    }

    if (onSave)
        onSave (values);

    close();
}

void PresetMetaPlate::close()
{
    if (closing)
        return;

    // The flag also makes textEditorFocusLost skip its commit while the hidden plate loses focus.
    closing = true;
    setVisible (false);

    // Deletion is deferred so the plate is not destroyed inside the event handler that called
    // close(). If componentBeingDeleted has already deleted it, the SafePointer is null and
    // nothing happens.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetMetaPlate> (this)]
    {
        delete safe.getComponent();
    });
}

// Called when the parent is being deleted. The plate unhooks itself and deletes itself at once,
// and parent is cleared so the destructor does not touch the dying parent.
void PresetMetaPlate::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    parent = nullptr;
    delete this;
}

void PresetMetaPlate::showCategoryMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // Menu items fire later and asynchronously, so they capture a SafePointer; a choice made after
    // the plate is gone does nothing.
    const juce::Component::SafePointer<PresetMetaPlate> safe (this);

    for (int i = 0; i < options.categories.size(); ++i)
        menu.addItem (options.categories[i], true, i == categoryIndex, [safe, i]
        {
            if (auto* plate = safe.getComponent())
                plate->setCategoryIndex (i);
        });

    const auto area = localAreaToGlobal (categoryBounds().getSmallestIntegerContainer());
    // The menu is opened at the category field's screen area, 148 wide to match the field.
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (this).withTargetScreenArea (area).withMinimumWidth (148));
}

void PresetMetaPlate::openTagInput()
{
    tagInputOpen = true;
    // Sets tagInputOpen first so the slot widens to 120 before resized() places the tag box over
    // it.
    resized();
    tagInput.setVisible (true);
    tagInput.grabKeyboardFocus();
    repaint();
}

//==============================================================================
void PresetMetaPlate::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto layout = chipBounds();
    // Hover codes are: 0 none, 1 Save, 2 Cancel, 3 add-tag slot, 4 category, and 10 + i for chip
    // i; paint() reads the same codes.
    int h = 0;

    if (saveBounds().contains (p))
        h = 1;
    else if (cancelBounds().contains (p))
        h = 2;
    else if (categoryBounds().contains (p))
        h = 4;
    else if (! tagInputOpen && layout.rects.back().contains (p))
        h = 3;
    else
        for (int i = 0; i < layout.shown; ++i)
            if (layout.rects[(size_t) i].contains (p))
                h = 10 + i;

    // Repaints only when the hovered item changes, not on every mouse move.
    if (h != hover)
    {
        hover = h;
        repaint();
    }
}

void PresetMetaPlate::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;

    if (saveBounds().contains (p))
        return save();

    if (cancelBounds().contains (p))
        return close();

    if (categoryBounds().contains (p))
        return showCategoryMenu();

    const auto layout = chipBounds();

    // A click anywhere on a shown chip removes it; the overflow badge is not in this range and
    // does nothing.
    for (int i = 0; i < layout.shown; ++i)
        if (layout.rects[(size_t) i].contains (p))
            return removeTag (i);

    const auto slot = layout.rects.back();

    if (tagInputOpen)
    {
        // The suggestion is drawn just right of the open slot on the same row, so a click there
        // accepts it.
        if (p.y >= slot.getY() && p.y <= slot.getBottom() && p.x > slot.getRight())
        {
            if (const auto suggestion = tagSuggestion(); suggestion.isNotEmpty())
            {
                tagInput.setText (suggestion, false);
                commitTagInput();
            }
        }

        // While the tag box is open, other clicks on the plate do nothing here.
        return;
    }

    // Clicking the slot or anywhere in the tags field opens the tag box.
    if (slot.contains (p) || tagsBounds().contains (p))
        openTagInput();
}

bool PresetMetaPlate::keyPressed (const juce::KeyPress& key)
{
    if (isPlain (key.getModifiers()))
    {
        const auto code = key.getKeyCode();

        if (code == juce::KeyPress::returnKey)
            save();
        else if (code == juce::KeyPress::escapeKey)
            close();
        else if (code == juce::KeyPress::tabKey && tagInputOpen)
        {
            // Tab accepts the suggestion shown in paint().
            if (const auto suggestion = tagSuggestion(); suggestion.isNotEmpty())
            {
                tagInput.setText (suggestion, false);
                commitTagInput();
            }
        }
    }

    return true; // the plate is modal over its parent: no key goes past it
}

void PresetMetaPlate::resized()
{
    const auto o = origin();
    name.setBounds (o.x + 35, o.y + 82, 248, 28);
    description.setBounds (o.x + 35, o.y + 198, 410, 28);
    // The tag box always follows the slot, so its position changes whenever chips are added or
    // removed or the slot opens or closes.
    tagInput.setBounds (chipBounds().rects.back().toNearestInt());
}

void PresetMetaPlate::textEditorTextChanged (juce::TextEditor& box)
{
    // A comma, typed or pasted, commits at once, so "a,b" becomes two chips.
    if (&box == &tagInput && tagInput.getText().contains (","))
        commitTagInput();

    repaint();
}

void PresetMetaPlate::textEditorReturnKeyPressed (juce::TextEditor& box)
{
    // Return with tag text commits it; Return on empty tag text or in the other boxes saves the
    // plate.
    if (&box == &tagInput && tagInput.getText().trim().isNotEmpty())
        commitTagInput();
    else
        save();
}

void PresetMetaPlate::textEditorEscapeKeyPressed (juce::TextEditor& box)
{
    // Escape with tag text first clears that text; a second Escape, or Escape in another box,
    // closes the plate.
    if (&box == &tagInput && tagInput.getText().isNotEmpty())
    {
        tagInput.clear();
        tagInput.repaint();
        repaint();
    }
    else
    {
        close();
    }
}

void PresetMetaPlate::textEditorFocusLost (juce::TextEditor& box)
{
    // Skipped while closing, so hiding the plate does not commit tags or relayout after the result
    // is fixed.
    if (&box != &tagInput || closing)
        return;

    // Leaving the tag box keeps what was typed as chips, then folds the slot back to its add-tag
    // caption.
    if (tagInput.getText().trim().isNotEmpty())
        commitTagInput();

    tagInputOpen = false;
    tagInput.setVisible (false);
    resized();
    repaint();
}

//==============================================================================
void PresetMetaPlate::drawField (juce::Graphics& g, juce::Rectangle<float> r, bool focused) const
{
    using namespace palette;
    juce::Path path;
    path.addRoundedRectangle (r, 5.0f);
    g.setColour (inkWarm.withAlpha ((juce::uint8) 140));
    g.fillPath (path);
    drawInnerShadow (g, path, juce::Colours::black.withAlpha ((juce::uint8) 115), 0.0f, 1.0f, 3.0f);

    // Focus draws a faint amber halo 1 unit outside the field, then an amber border instead of the
    // plain one.
    if (focused)
    {
        g.setColour (amber.withAlpha ((juce::uint8) 31));
        g.drawRoundedRectangle (r.expanded (1.0f), 6.0f, 2.0f);
        g.setColour (amber.withAlpha ((juce::uint8) 140));
    }
    else
    {
        g.setColour (paper.withAlpha ((juce::uint8) 23));
    }

    g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 1.0f);
}

void PresetMetaPlate::drawPlateKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool hovered,
                                    bool primary) const
{
    using namespace palette;
    juce::Path path;
    path.addRoundedRectangle (r, 5.0f);
    drawPathShadow (g, path, juce::Colours::black.withAlpha ((juce::uint8) 115), 0.0f, 2.0f, 6.0f);
    // A vertical gradient from top to bottom of the key, brighter when hovered.
    g.setGradientFill (juce::ColourGradient (paper.withAlpha ((juce::uint8) (hovered ? 56 : 41)), 0.0f, r.getY(),
                                             paper.withAlpha ((juce::uint8) (hovered ? 25 : 10)), 0.0f, r.getBottom(), false));
    g.fillPath (path);
    drawInnerShadow (g, path, paper.withAlpha ((juce::uint8) 64), 0.0f, 1.0f, 0.0f);
    g.setColour (primary ? amber.withAlpha ((juce::uint8) 115) : paper.withAlpha ((juce::uint8) 46));
    g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 1.0f);

    const auto font = fontFor (2, 10.0f, 0.2f);
    // The text is centred within a rectangle of its own width plus 4, centred on the key.
    const auto w = textWidth (font, text) + 4.0f;
    g.setFont (font);
    g.setColour (primary ? honey : chalkWarm);
    g.drawText (text, juce::Rectangle<float> (r.getCentreX() - w / 2.0f, r.getY(), w, r.getHeight()),
                juce::Justification::centred, false);
}

void PresetMetaPlate::drawScrew (juce::Graphics& g, float cx, float cy)
{
    using namespace palette;
    g.setColour (paper.withAlpha ((juce::uint8) 15));
    g.fillEllipse (cx - 9.0f, cy - 9.0f, 18.0f, 18.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 153));
    g.fillEllipse (cx - 6.5f, cy - 4.5f, 13.0f, 13.0f);

    // A radial gradient centred up and to the left of the screw's centre with a radius of 9.6, so
    // the head looks lit from that side.
    juce::ColourGradient head (frostWarm, cx - 1.8f, cy - 2.4f, duskWarm, cx - 1.8f + 9.6f, cy - 2.4f, true);
    head.addColour (0.5625, silverWarm);
    g.setGradientFill (head);
    g.fillEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 115));
    g.drawEllipse (cx - 5.5f, cy - 5.5f, 11.0f, 11.0f, 1.0f);
}

void PresetMetaPlate::paint (juce::Graphics& g)
{
    using namespace palette;
    const auto o = origin().toFloat();
    const auto plate = plateBounds();
    const auto whole = getLocalBounds().toFloat();

    // The blurred backdrop fills the whole area and is then dimmed by the fill below; it is drawn
    // again undimmed inside the plate's clip further down.
    if (backdrop.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (backdrop, whole);
    }

    g.setColour (inkWarm.withAlpha ((juce::uint8) 153));
    g.fillAll();

    juce::Path platePath;
    platePath.addRoundedRectangle (plate, 10.0f);
    drawPathShadow (g, platePath, juce::Colour (0xff000000).withAlpha ((juce::uint8) 186), 0.0f, 18.0f, 40.0f);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (platePath);

        if (backdrop.isValid())
            g.drawImage (backdrop, whole);

        g.setGradientFill (juce::ColourGradient (indigoWarm.withAlpha ((juce::uint8) 184), 0.0f, o.y,
                                                 inkWarm.withAlpha ((juce::uint8) 209), 0.0f, o.y + 296.0f, false));
        g.fillRect (plate);
        g.setGradientFill (juce::ColourGradient (paper.withAlpha ((juce::uint8) 26), o.x, o.y,
                                                 paper.withAlpha ((juce::uint8) 0), o.x + 62.016f, o.y + 105.7312f, false));
        g.fillRect (plate);

        g.setColour (paper.withAlpha ((juce::uint8) 4));
        for (float x = o.x; x < o.x + 480.0f; x += 3.0f)
            g.fillRect (juce::Rectangle<float> (x, o.y, 1.0f, 296.0f));
    }

    drawInnerShadow (g, platePath, paper.withAlpha ((juce::uint8) 71), 0.0f, 1.0f, 0.0f);
    g.setColour (paper.withAlpha ((juce::uint8) 31));
    g.drawRoundedRectangle (o.x + 1.5f, o.y + 1.5f, 477.0f, 293.0f, 9.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 153));
    g.drawRoundedRectangle (o.x + 0.5f, o.y + 0.5f, 479.0f, 295.0f, 10.0f, 1.0f);

    for (const auto& c : { juce::Point<float> (17.0f, 17.0f), { 463.0f, 17.0f }, { 17.0f, 279.0f }, { 463.0f, 279.0f } })
        drawScrew (g, o.x + c.x, o.y + c.y);

    // Title and its rule.
    drawTextAt (g, title.toUpperCase(), o.x + 34.0f, o.y + 24.0f, 18.0f, 0, fontFor (2, 15.0f, 0.16f), chalkWarm);
    {
        const juce::Rectangle<float> rule (o.x + 34.0f, o.y + 50.0f, 412.0f, 1.0f);
        juce::ColourGradient gradient (paper.withAlpha ((juce::uint8) 0), rule.getX(), 0.0f,
                                       paper.withAlpha ((juce::uint8) 0), rule.getRight(), 0.0f, false);
        gradient.addColour (0.5, paper.withAlpha ((juce::uint8) 56));
        g.setGradientFill (gradient);
        g.fillRect (rule);
    }

    // Labels.
    {
        const auto font = fontFor (1, 9.0f, 0.3f);
        g.setFont (font);
        g.setColour (silverWarm);
        const struct { const char* text; float x, y; } labels[] { { "NAME", 34.0f, 64.0f }, { "CATEGORY", 298.0f, 64.0f },
                                                                  { "TAGS", 34.0f, 122.0f }, { "DESCRIPTION", 34.0f, 180.0f } };
        for (const auto& l : labels)
            g.drawText (l.text, juce::Rectangle<float> (o.x + l.x, o.y + l.y, textWidth (font, l.text) + 4.0f, 12.0f),
                        juce::Justification::centredLeft, false);
    }

    // Fields.
    drawField (g, nameBounds(), isNew && name.hasKeyboardFocus (true));
    drawField (g, categoryBounds(), hover == 4);
    drawField (g, tagsBounds(), tagInput.hasKeyboardFocus (true));
    drawField (g, descriptionBounds(), description.hasKeyboardFocus (true));

    // Category.
    {
        const auto c = categoryBounds();
        g.setFont (fontFor (2, 15.0f, 0.02f));
        g.setColour (chalkWarm);
        // The text is clipped to leave 20 units at the right for the drop-down glyph.
        g.drawText (options.categories[categoryIndex], juce::Rectangle<float> (c.getX() + 10.0f, c.getY(), c.getWidth() - 30.0f, c.getHeight()),
                    juce::Justification::centredLeft, true);
        drawTextAt (g, utf8 ("\xe2\x96\xbe"), c.getRight() - 12.0f, c.getY(), c.getHeight(), 1, fontFor (4, 13.0f, 0.0f), honey);
    }

    // Chips, overflow and slot.
    const auto layout = chipBounds();

    for (int i = 0; i < layout.shown; ++i)
    {
        const auto c = layout.rects[(size_t) i];
        // Matches the hover code 10 + i set in mouseMove.
        const auto hovered = hover == 10 + i;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 76));
        g.fillRoundedRectangle (c, 4.0f);
        g.setColour (paper.withAlpha ((juce::uint8) (hovered ? 61 : 31)));
        g.drawRoundedRectangle (c.reduced (0.5f), 4.0f, 1.0f);
        drawTextAt (g, chips[i].toUpperCase(), c.getX() + 8.0f, c.getY(), c.getHeight(), 0, chipFont(), mistWarm);
        drawTextAt (g, utf8 ("\xc3\x97"), c.getRight() - 9.0f, c.getY(), c.getHeight(), 1, fontFor (4, 12.0f, 0.0f),
                    hovered ? honey : silverWarm);
    }

    if (layout.shown < chips.size())
    {
        const auto over = layout.rects[(size_t) layout.shown];
        // Shows the count of hidden chips: 5 chips with 3 shown gives "+2".
        drawTextAt (g, "+" + juce::String (chips.size() - layout.shown), over.getCentreX(), over.getY(), over.getHeight(), 1,
                    chipFont(), silverWarm);
    }

    const auto slot = layout.rects.back();

    if (tagInputOpen)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 76));
        g.fillRoundedRectangle (slot, 4.0f);
        g.setColour (amber.withAlpha ((juce::uint8) 115));
        g.drawRoundedRectangle (slot.reduced (0.5f), 4.0f, 1.0f);

        // The suggestion is drawn just right of the slot, where a click in mouseDown accepts it.
        if (const auto suggestion = tagSuggestion(); suggestion.isNotEmpty())
            drawTextAt (g, utf8 ("\xe2\x87\xa5 ") + suggestion.toUpperCase(), slot.getRight() + 8.0f, slot.getY(), slot.getHeight(), 0,
                        chipFont(), silverWarm);
    }
    else
    {
        juce::Path outline, dashed;
        outline.addRoundedRectangle (slot.reduced (0.5f), 4.0f);
        const float dashes[] { 3.0f, 2.0f };
        // When the tag box is closed, the slot is drawn as a dashed outline with dashes of 3 and
        // gaps of 2, brighter on hover code 3.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (paper.withAlpha ((juce::uint8) (hover == 3 ? 89 : 51)));
        g.fillPath (dashed);
        drawTextAt (g, "+ ADD TAG", slot.getCentreX(), slot.getY(), slot.getHeight(), 1, chipFont(),
                    hover == 3 ? mistWarm : silverWarm);
    }

    drawPlateKey (g, cancelBounds(), "CANCEL", hover == 2, false);
    // Save is the primary key, drawn with an amber border and honey text.
    drawPlateKey (g, saveBounds(), "SAVE", hover == 1, true);
}
} // namespace ulmo

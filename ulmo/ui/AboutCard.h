#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace ulmo
{
/** The update status shown on the about card: state as the update checker's (0 not
    checked, 1 up to date, 2 update available, 3 failed) and the available version. */
struct AboutUpdate
{
    int state = 0;
    juce::String latest;
};

/** Everything the about card shows or triggers. */
struct AboutInfo
{
    juce::String productName;
    juce::String tagline;
    std::shared_ptr<juce::Drawable> productMark;
    std::shared_ptr<juce::Drawable> wordmark;
    std::shared_ptr<juce::Drawable> makerMark;
    juce::String version;
    int buildNumber = 0;
    juce::String legalLine;
    juce::String manualUrl;
    juce::String siteUrl;
    juce::Colour accentColour;
    std::function<AboutUpdate()> updateState;
    std::function<void()> openManual;
    std::function<void (std::function<void (const juce::String&)>)> checkNow;
};

/** The kit's about box, shown on the glass overlay's card: the product's marks on a dark
    column at the left; version and update rows, CHECK FOR UPDATES, MANUAL and the maker's
    site at the right, over three legal lines and the maker's mark. */
class AboutCard : public juce::Component
{
public:
    struct Row
    {
        juce::String label, value;
        bool highlight = false;
    };

    class Key : public juce::Button
    {
    public:
        Key (const juce::String& label, const juce::Colour* accent);
        ~Key() override;

    protected:
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        const juce::Colour* accent;
    };

    explicit AboutCard (AboutInfo info);
    ~AboutCard() override;

    /** Re-reads the update status; rebuilds rows, key states and layout. */
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    const std::vector<Row>& getRows() const noexcept { return rows; }
    bool isChecking() const noexcept { return checking; }
    const juce::String& getMessage() const noexcept { return message; }
    Key& getCheckKey() noexcept { return checkKey; }
    Key& getManualKey() noexcept { return manualKey; }
    Key& getSiteKey() noexcept { return siteKey; }

    /** The first line of the legal text (the kit's credit and the maker's notice). */
    static juce::String creditLine();
    /** The last line of the legal text. */
    static juce::String trademarksLine();

private:
    AboutInfo info;
    AboutUpdate update;
    bool checking = false;
    juce::String message;
    std::vector<Row> rows;
    Key checkKey, manualKey, siteKey;

    int rowsTop() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutCard)
};

/** The update checker's result in the card's terms: an available update wins over a
    later failed check. */
AboutUpdate currentAboutUpdate();
} // namespace ulmo

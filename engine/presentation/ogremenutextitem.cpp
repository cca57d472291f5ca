/*
 * Holds the editable value as UTF-32 code points, so that the length limit, backspace and the
 * shortened display count characters rather than bytes. It converts to UTF-8 only at the edges.
 * Every path that replaces the value cuts it to mMaxLength and marks the page modified. Typing
 * goes through handleCharacter, which also consults the optional validator and reports the change.
 * rebuild lays out the title, the value and the description or full note through the base item's
 * text builder.
 */
#include "engine/presentation/ogremenutextitem.h"
#include "engine/presentation/ogremenu.h"
#include "engine/presentation/ogremenulistener.h"
#include "engine/presentation/ogremenupage.h"
#include "engine/presentation/ogremenutextvalidator.h"
#include "toolkit/utf8.h"

#include <OgreStringConverter.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>

namespace brix
{
namespace
{
const int BACKSPACE = 8;
const int FIRST_PRINTABLE = 32;
const char32_t LAST_CODE_POINT = 0x10FFFF;
// What stands for the part of a long value that is not shown.
const char32_t ELLIPSIS[] = U"...";
const size_t ELLIPSIS_LENGTH = 3;

// Accepts 0 to 0x10FFFF except the surrogates 0xD800 to 0xDFFF, which cannot be encoded alone.
bool isScalarValue(int character)
{
    return character >= 0 && static_cast<char32_t>(character) <= LAST_CODE_POINT &&
           (character < 0xD800 || character > 0xDFFF);
}
} // namespace

OgreMenuTextItem::OgreMenuTextItem(OgreMenuPage* page, const std::string& name, const std::string& title,
                                   const std::string& description, unsigned int maxLength,
                                   const std::string& value)
    : OgreMenuItem(page, name), mTitle(title), mDescription(description), mMaxLength(maxLength),
      mValidator(nullptr)
{
    mValue = UTF8::decode(value);
    if (mValue.size() > mMaxLength)
        mValue.resize(mMaxLength);
}

void OgreMenuTextItem::setValue(const std::string& value)
{
    mValue = UTF8::decode(value);
    if (mValue.size() > mMaxLength)
        mValue.resize(mMaxLength);
    mPage->setModified();
}

void OgreMenuTextItem::setMaxLength(unsigned int maxLength)
{
    mMaxLength = maxLength;
    if (mValue.size() > mMaxLength)
        mValue.resize(mMaxLength);
    mPage->setModified();
}

void OgreMenuTextItem::setFullNote(const std::string& note)
{
    mFullNote = note;
    mPage->setModified();
}

bool OgreMenuTextItem::isFull() const
{
    // A validator may declare the item full before mMaxLength is reached.
    return mValue.size() >= mMaxLength || (mValidator && mValidator->isFull(this));
}

void OgreMenuTextItem::setShownLength(unsigned int length)
{
    mShownLength = length;
    mPage->setModified();
}

void OgreMenuTextItem::setValue(float value)
{
    setValue(Ogre::StringConverter::toString(value));
}

void OgreMenuTextItem::setValue(int value)
{
    setValue(Ogre::StringConverter::toString(value));
}

std::string OgreMenuTextItem::getRawValue() const
{
    std::string text;
    text.reserve(mValue.size());
    for (char32_t c : mValue)
        UTF8::append(c, text);
    return text;
}

std::string OgreMenuTextItem::getValue() const
{
    const std::string text = getRawValue();
    // Only U+0020 is trimmed: "  ab " gives "ab", and a value made only of blanks gives an empty
    // string.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

int OgreMenuTextItem::getValueAsInteger() const
{
    // The untrimmed value is parsed, with 0 as the converter's fallback when no number can be
    // read.
    return Ogre::StringConverter::parseInt(getRawValue(), 0);
}

float OgreMenuTextItem::getValueAsFloat() const
{
    return Ogre::StringConverter::parseReal(getRawValue(), 0.0f);
}

void OgreMenuTextItem::handleCommand(Command command)
{
    GLFWwindow* window = mPage->getMenu()->getWindow();
    switch (command)
    {
    case COMMAND_ACTIVATE:
        mPage->notifyListener(this, OgreMenuListener::EVENT_ITEM_ACTIVATED);
        break;
    case COMMAND_COPY:
        if (window)
            glfwSetClipboardString(window, getValue().c_str());
        break;
    case COMMAND_PASTE:
        if (window)
        {
            // The value is one line: line breaks, tabs and other control codes in the clipboard
            // are dropped, as they are when typed.
            const char* text = glfwGetClipboardString(window);
            if (text)
            {
                std::string line(text);
                // Testing single bytes is enough, since every byte of a multi-byte UTF-8 sequence
                // is 0x80 or above; only ASCII control codes are removed.
                line.erase(std::remove_if(line.begin(), line.end(),
                                          [](char c)
                                          { return static_cast<unsigned char>(c) < FIRST_PRINTABLE; }),
                           line.end());
                setValue(line);
            }
        }
        break;
    default:
        break;
    }
}

void OgreMenuTextItem::handleCharacter(int character)
{
    if (mState != STATE_NORMAL)
        return;
    if (character == BACKSPACE)
    {
        if (mValue.empty())
            return;
        // Removes the last code point, which is one whole character whatever its UTF-8 length.
        mValue.pop_back();
    }
    else
    {
        // At the limit a new character is dropped; it never replaces an existing one.
        if (character < FIRST_PRINTABLE || !isScalarValue(character) || mValue.size() >= mMaxLength)
            return;
        if (mValidator && !mValidator->validateCharacter(this, character))
            return;
        // What the validator put in its place must be text too.
        if (character < FIRST_PRINTABLE || !isScalarValue(character))
            return;
        mValue.push_back(static_cast<char32_t>(character));
    }
    notifyValueChanged();
}

Ogre::Vector2 OgreMenuTextItem::rebuild(OgreObjectBuilder* builder, const Ogre::Vector3& position,
                                        const void* customMaterialId, bool selected)
{
    // For a custom material pass nothing is drawn, and the size from the last full build is
    // returned.
    if (customMaterialId)
        return mSize;
    std::string value;
    // The end of a long value, where characters are typed, stays in view.
    const bool cut = mShownLength > ELLIPSIS_LENGTH && mValue.size() > mShownLength;
    for (char32_t c :
         cut ? ELLIPSIS + mValue.substr(mValue.size() - (mShownLength - ELLIPSIS_LENGTH)) : mValue)
        UTF8::append(c, value);
    std::string line = mTitle.empty() ? std::string() : mTitle + ": ";
    if (mState == STATE_NORMAL || mState == STATE_DISABLED)
        line += "'" + value + "'";
    else
        line += value;
    const std::string& description = !mFullNote.empty() && isFull() ? mFullNote : mDescription;
    mSize = rebuildBasicTextItem(builder, position, "", line, description, false, selected);
    return mSize;
}
} // namespace brix

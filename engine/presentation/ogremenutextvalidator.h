#pragma once

namespace brix
{
class OgreMenuTextItem;

// Decides which typed characters a text item accepts.
class OgreMenuTextValidator
{
public:
    virtual ~OgreMenuTextValidator() {}

    // Returns false to drop the character; may replace it in place before it is appended.
    virtual bool validateCharacter(OgreMenuTextItem* item, int& character) = 0;
    // True when the item takes no further character, though it is below its maximum length,
    // because the validator holds it to less: the item then shows its full note.
    virtual bool isFull(const OgreMenuTextItem* item) { return false; }
};
} // namespace brix

/*
 * Keeps a label's position, layer flags and on-top setting, and marks layers dirty on each real
 * change so that the manager rebuilds them.
 */
#include "engine/presentation/label.h"

namespace brix
{
Label::Label(LabelManager* manager)
    : mManager(manager), mPosition(Ogre::Vector3::ZERO), mDirtyLayers(0), mLayerFlags(0xFFFFFFFF),
      mExpired(false), mOnTop(false)
{
}

Label::~Label() {}

void Label::setPosition(const Ogre::Vector3& position)
{
    if (position != mPosition)
    {
        mPosition = position;
        mDirtyLayers |= mLayerFlags;
    }
}

void Label::setLayerFlags(unsigned int flags)
{
    if (flags != mLayerFlags)
    {
        // Only the layers that change are marked: going from 0b011 to 0b110 gives 0b101, so layers
        // 0 and 2 are rebuilt and layer 1 is left alone.
        mDirtyLayers |= mLayerFlags ^ flags;
        mLayerFlags = flags;
    }
}

void Label::setOnTop(bool onTop)
{
    if (onTop != mOnTop)
    {
        mOnTop = onTop;
        mDirtyLayers |= mLayerFlags;
    }
}

unsigned int Label::update(float seconds)
{
    return mDirtyLayers;
}
} // namespace brix

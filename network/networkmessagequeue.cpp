/*
 * Carries a reliable stream of length-prefixed messages for one node inside data packets. transmit
 * appends messages to a transmit ring, and acknowledgeNetworkData cuts its front into blocks of at
 * most mMaxBlockSize bytes. encodeNetworkData writes the current block, after a one-byte counter,
 * into every packet with room until a packet that carried it is acknowledged; only then are its
 * bytes dropped and the next block started. On receipt, decodeNetworkData uses the counter to skip
 * repeated blocks and appends new ones to the receive ring, where messages cut across blocks are
 * joined again before receive hands them to the listener. exchange bypasses packets and moves
 * bytes between two local queues.
 */
#include "network/networkmessagequeue.h"
#include "network/networkdecodestream.h"
#include "network/networkencodestream.h"
#include "network/networkmanager.h"
#include "toolkit/log.h"

namespace brix
{
// The receive ring holds a block on top of a full buffer, so a new block can be taken while the
// front of a message that still fits the buffer waits for its rest.
NetworkMessageQueue::NetworkMessageQueue(unsigned short node, unsigned int bufferSize,
                                         unsigned short maxBlockSize)
    : mTransmitRing(bufferSize), mReceiveRing(bufferSize + clampBlockSize(maxBlockSize)),
      mMessageBuffer(bufferSize > 0 ? bufferSize : 1), mBufferSize(bufferSize),
      mMaxBlockSize(clampBlockSize(maxBlockSize)), mNode(node), mListener(nullptr)
{
    reset();
}

unsigned short NetworkMessageQueue::clampBlockSize(unsigned short size)
{
    return size < 1 ? 1 : (size > MAX_BLOCK_SIZE ? MAX_BLOCK_SIZE : size);
}

NetworkMessageQueue::~NetworkMessageQueue() = default;

void NetworkMessageQueue::reset()
{
    mTransmitRing.clear();
    mReceiveRing.clear();
    mBlockSequence = 0;
    mBlockSize = 0;
    // The counter starts one ahead of the receiver's, so the first block after a reset of both
    // ends is not taken for a repeat.
    mTransmitCounter = 1;
    mReceiveCounter = 0;
    mBlockInFlight = false;
    mCarrierSequence = 0;
    mCarriers = 0;
    mCarrierRunStart = 0;
}

bool NetworkMessageQueue::transmit(const unsigned char* data, unsigned short length)
{
    // All or nothing: a message plus its two-byte header that does not fit leaves the ring
    // unchanged.
    if (length + MESSAGE_HEADER_SIZE > mTransmitRing.space())
        return false;
    // Little-endian length; for example, 300 is written as bytes 44 and 1.
    unsigned char header[MESSAGE_HEADER_SIZE] = {static_cast<unsigned char>(length),
                                                 static_cast<unsigned char>(length >> 8)};
    mTransmitRing.write(header, MESSAGE_HEADER_SIZE);
    mTransmitRing.write(data, length);
    return true;
}

unsigned int NetworkMessageQueue::peekLength(unsigned int position) const
{
    return mReceiveRing.peek(position) | static_cast<unsigned int>(mReceiveRing.peek(position + 1)) << 8;
}

int NetworkMessageQueue::receive(Listener* listener)
{
    if (!listener)
        return 0;
    int delivered = 0;
    while (mReceiveRing.size() >= MESSAGE_HEADER_SIZE)
    {
        unsigned int length = peekLength(0);
        // A length whose message can never fit the buffer would block the ring forever, so
        // everything held is discarded.
        if (length + MESSAGE_HEADER_SIZE > mBufferSize)
        {
            // The manager that carried the stream has said so already, one line a second.
            Log::debug("Message of %u bytes from node %u can never fit its queue: dropping %u bytes", length,
                       static_cast<unsigned>(mNode), mReceiveRing.size());
            mReceiveRing.clear();
            break;
        }
        // The message's tail is still in a later block.
        if (mReceiveRing.size() < length + MESSAGE_HEADER_SIZE)
            break;
        mReceiveRing.read(nullptr, MESSAGE_HEADER_SIZE, true);
        mReceiveRing.read(mMessageBuffer.data(), length, true);
        ++delivered;
        listener->onMessage(mNode, mMessageBuffer.data(), static_cast<unsigned short>(length));
    }
    return delivered;
}

// Steps over complete messages. For the first incomplete message, returns its declared length,
// sets held to the bytes of it that have arrived and first to its first byte. Returns 0 with both
// cleared when no message is incomplete.
unsigned int NetworkMessageQueue::getPartialMessage(unsigned int& held, unsigned char& first) const
{
    const unsigned int size = mReceiveRing.size();
    unsigned int position = 0;
    while (size - position >= MESSAGE_HEADER_SIZE)
    {
        const unsigned int length = peekLength(position);
        const unsigned int start = position + MESSAGE_HEADER_SIZE;
        if (size - start < length)
        {
            held = size - start;
            first = held > 0 ? mReceiveRing.peek(start) : 0;
            return length;
        }
        position = start + length;
    }
    held = 0;
    first = 0;
    return 0;
}

// Bit n of mCarriers is set when the packet n before mCarrierSequence carried the block. For
// example, carriers at 10 and 13 leave bits 0 and 3 set, so an acknowledgement of 12 does not
// count. Past the window, only the current unbroken run of carriers counts.
bool NetworkMessageQueue::carriedBlock(unsigned short sequence) const
{
    if (NetworkManager::isSequenceNewer(sequence, mCarrierSequence))
        return false;
    unsigned short age = static_cast<unsigned short>(mCarrierSequence - sequence);
    if (age < CARRIER_WINDOW)
        return (mCarriers >> age & 1u) != 0;
    return !NetworkManager::isSequenceNewer(mCarrierRunStart, sequence);
}

void NetworkMessageQueue::acknowledgeNetworkData(unsigned short node, unsigned short sequence)
{
    if (node != mNode)
        return;
    // Only a packet that carried the block proves it arrived: one acknowledged after it may
    // have left the block out for want of room while the carrier itself was lost.
    if (mBlockSize > 0 && mBlockInFlight && NetworkManager::isSequenceNewer(sequence, mBlockSequence) &&
        carriedBlock(sequence))
    {
        mTransmitRing.read(nullptr, mBlockSize, true);
        mAcknowledgedBytes += mBlockSize;
        mBlockSize = 0;
        mBlockInFlight = false;
    }
    // A new block gets the next counter value, so the receiver takes it as new.
    if (mBlockSize == 0 && mTransmitRing.size() > 0)
    {
        ++mTransmitCounter;
        unsigned int held = mTransmitRing.size();
        mBlockSize = static_cast<unsigned short>(held < mMaxBlockSize ? held : mMaxBlockSize);
    }
}

void NetworkMessageQueue::encodeNetworkData(unsigned short node, NetworkEncodeStream& stream,
                                            unsigned short sequence)
{
    // One byte for the counter plus the whole block must fit, or this packet carries none of it.
    if (node != mNode || mBlockSize == 0 || !stream.encodeTest(mBlockSize + 1u))
        return;
    if (!mBlockInFlight)
    {
        mBlockSequence = sequence;
        mBlockInFlight = true;
        mCarrierSequence = sequence;
        mCarriers = 0;
        mCarrierRunStart = sequence;
    }
    unsigned short advance = static_cast<unsigned short>(sequence - mCarrierSequence);
    // A gap of more than one packet ends the run that carriedBlock trusts beyond the window.
    if (advance > 1)
        mCarrierRunStart = sequence;
    mCarriers = advance >= CARRIER_WINDOW ? 0 : mCarriers << advance;
    mCarriers |= 1u;
    mCarrierSequence = sequence;

    stream.encodeUInt8(mTransmitCounter);
    // Copied, not consumed: the bytes stay in the ring until the block is acknowledged.
    mTransmitRing.read(stream.getBuffer() + stream.getOffset(), mBlockSize, false);
    stream.skip(mBlockSize);
}

bool NetworkMessageQueue::receivedLengthsValid() const
{
    unsigned int position = 0;
    unsigned int held = mReceiveRing.size();
    while (held - position >= MESSAGE_HEADER_SIZE)
    {
        unsigned int length = peekLength(position);
        if (length + MESSAGE_HEADER_SIZE > mBufferSize)
            return false;
        position += MESSAGE_HEADER_SIZE + length;
        if (position >= held)
            break;
    }
    return true;
}

void NetworkMessageQueue::decodeNetworkData(unsigned short node, NetworkDecodeStream& stream, unsigned short)
{
    if (node != mNode || stream.getRemaining() < 2)
        return;
    unsigned char counter = stream.decodeUInt8();
    // The same counter as the last block taken means a repeat of a block already in the ring.
    if (counter == mReceiveCounter)
        return;
    unsigned int length = stream.getRemaining();
    // The counter is not recorded here, so the repeat of this block will be taken once there is
    // room.
    if (length > mReceiveRing.space())
    {
        // Not taken: the packet stays unacknowledged and the sender repeats the block.
        stream.fail(NetworkStream::BUFFER_OVERFLOW);
        return;
    }
    mReceiveRing.write(stream.getBuffer() + stream.getOffset(), length);
    stream.skip(length);
    mReceiveCounter = counter;
    const bool valid = receivedLengthsValid();
    if (!valid)
    {
        // An error for the manager to log, throttled: a stranger can send this at will.
        Log::debug("Invalid message length from node %u", static_cast<unsigned>(mNode));
        stream.fail(NetworkStream::INVALID_DATA);
    }
    // Messages that are already complete are delivered even when the data is invalid; receive
    // discards the ring once it reaches the bad header.
    if (mListener)
        receive(mListener);
    if (valid)
        mReceivedBytes += length;
}

// Moves in pieces and stops when the source is empty or the destination is full; the rest stays in
// the source.
void NetworkMessageQueue::move(RingBuffer<unsigned char>& from, RingBuffer<unsigned char>& to)
{
    unsigned char piece[EXCHANGE_PIECE_SIZE];
    for (;;)
    {
        unsigned int n = from.size();
        if (n > EXCHANGE_PIECE_SIZE)
            n = EXCHANGE_PIECE_SIZE;
        if (n > to.space())
            n = to.space();
        if (n == 0)
            return;
        from.read(piece, n, true);
        to.write(piece, n);
    }
}

void NetworkMessageQueue::exchange(NetworkMessageQueue* other)
{
    if (!other || other == this)
        return;
    // No counters or acknowledgements are involved: bytes move directly between the two queues in
    // both directions.
    move(other->mTransmitRing, mReceiveRing);
    move(mTransmitRing, other->mReceiveRing);
}
} // namespace brix

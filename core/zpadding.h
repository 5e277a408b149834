// Padding: how much room a save leaves after a tag, for every format that can hold some.
#ifndef ZEMBRA_PADDING_H
#define ZEMBRA_PADDING_H

namespace Zembra {
namespace Padding {

/*!
 * The padding to write after a tag of `content` bytes that had `room` bytes (tag and padding)
 * in the file, in a file with `audioSize` bytes of audio. With `requested` >= 0 that exact
 * padding. Otherwise: when the tag fits in its room, the rest of the room, so that nothing
 * after it moves; when it does not fit, 1 KiB plus 1% of the audio, at most 64 KiB. Room that
 * is excessive (over 1 MiB plus 1% of the audio) is kept while the tag fits, as trimming it
 * would move the audio; with `rewriting` (the audio moves anyway) it is trimmed to the default.
 */
long choose(long content, long room, long audioSize, long requested, bool rewriting = false);

//! The default padding of a tag that must grow: 1 KiB plus 1% of the audio, at most 64 KiB.
long forGrowth(long audioSize);

} // namespace Padding
} // namespace Zembra

#endif

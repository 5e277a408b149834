// Ogg::File::PacketData: a packet's new contents in pieces, for the formats' saves. Not part of
// the installed interface.
#ifndef ZEMBRA_OGGPACKETDATA_H
#define ZEMBRA_OGGPACKETDATA_H

#include "oggfile.h"
#include "zsplice.h"

namespace Zembra {
namespace Ogg {

struct File::PacketData {
  Splice::Data data;
};

} // namespace Ogg
} // namespace Zembra

#endif

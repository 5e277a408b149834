// The fields of a view over several tags: read from the first tag that has a key, written to
// every tag.
#ifndef ZEMBRA_COMBINEDFIELDS_H
#define ZEMBRA_COMBINEDFIELDS_H

#include "tag.h"

#include <initializer_list>

namespace Zembra {

// Each key with the values of the first tag (in this order) that holds it; null tags skipped.
PropertyMap combinedProperties(std::initializer_list<const Tag *> tags);

// Sets the key in every tag given; what none of them could store whole is returned (as the
// first tag that failed reported it).
PropertyMap setCombinedProperty(std::initializer_list<Tag *> tags, const String &key,
                                const StringList &values);

} // namespace Zembra

#endif

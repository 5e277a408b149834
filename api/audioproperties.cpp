// AudioProperties: the abstract base.
#include "audioproperties.h"

namespace Zembra {

AudioProperties::AudioProperties(ReadStyle) {}
AudioProperties::~AudioProperties() = default;

} // namespace Zembra

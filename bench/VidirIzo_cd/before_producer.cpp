// The digital CD producer as it was before a read was looked for past what is held and its re-reads
// were bounded, under other class names, for the rip speed comparison (present when the build found it).
#include "before_producer.h"

#if __has_include("CDCDProducerBefore.inc")
#define CDCDProducer BeforeCDCDProducer
#define CErrorTrustBuffer BeforeCErrorTrustBuffer
#include "CDCDProducerBefore.inc"

IAudioProducer* CreateProducerBefore(const std::string& source) { return CDCDProducer::Create(source); }
#else
IAudioProducer* CreateProducerBefore(const std::string&) { return nullptr; }
#endif

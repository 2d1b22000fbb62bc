// libFuzzer target of the property-list reader: every input is the text of a preferences or
// keychain file; what reads back is written out again. Built with clang only (the "fuzz" preset);
// run by scripts/fuzz plist.
#include "platform/PropertyList.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const QVariant value
        = platform::PropertyList::fromXml(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (value.isValid())
        (void)platform::PropertyList::toXml(value);
    return 0;
}

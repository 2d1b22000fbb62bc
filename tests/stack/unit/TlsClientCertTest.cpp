// An account's TLS client certificate is checked when the account is added: a missing or
// unreadable file refuses the account.
#include "common/StackFixture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace stack_test;

namespace {

struct CertCase {
    const char* name;
    const char* certificate; // "ca.pem" and "ca.key" are made; anything else is missing or broken
    const char* key;
    stack::Status expected;
};

void PrintTo(const CertCase& c, std::ostream* os) { *os << c.name; }

class TlsClientCert : public testing::TestWithParam<CertCase> {};

TEST_P(TlsClientCert, AccountIsAcceptedOnlyWithReadableCertificateAndKey)
{
    const CertCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    ASSERT_FALSE(testing_support::makeTestCa(dir.path(), QStringLiteral("ca"), &error).isEmpty())
        << error.toStdString();
    QFile broken(dir.filePath(QStringLiteral("broken.pem")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    broken.close();
    auto path = [&](const char* name) { return *name ? dir.filePath(QString::fromLatin1(name)) : QString(); };

    auto endpoint = makeEndpoint();
    stack::AccountConfig cfg = account("alice", "secret", {});
    cfg.tlsCertificateFile = path(c.certificate);
    cfg.tlsKeyFile = path(c.key);
    int index = -1;
    EXPECT_EQ(endpoint->addAccount(cfg, true, &index), c.expected);
    EXPECT_EQ(endpoint->accounts().size(), c.expected == stack::Status::Success ? 1u : 0u);
    endpoint->destroy(stack::DestroyMode::Offline);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsClientCert,
    testing::Values(CertCase{"None", "", "", stack::Status::Success},
                    CertCase{"Both", "ca.pem", "ca.key", stack::Status::Success},
                    CertCase{"MissingKeyFile", "ca.pem", "gone.key", stack::Status::InvalidArgument},
                    CertCase{"NoKeyGiven", "ca.pem", "", stack::Status::InvalidArgument},
                    CertCase{"MissingCertificate", "gone.pem", "ca.key", stack::Status::InvalidArgument},
                    CertCase{"BrokenKey", "ca.pem", "broken.pem", stack::Status::InvalidArgument},
                    CertCase{"KeyAsCertificate", "ca.key", "ca.key", stack::Status::InvalidArgument}),
    [](const testing::TestParamInfo<CertCase>& info) { return std::string(info.param.name); });

} // namespace

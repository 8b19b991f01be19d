// Test support: a throwaway Ed25519 key pair for signed update offers.
#pragma once
#include <openssl/evp.h>

#include <string>

// A throwaway Ed25519 key pair: signs bytes, and gives its public half as the setting's hex.
class SigningKeyPair {
public:
    SigningKeyPair()
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
    }
    SigningKeyPair(const SigningKeyPair&) = delete;
    SigningKeyPair& operator=(const SigningKeyPair&) = delete;
    ~SigningKeyPair() { EVP_PKEY_free(m_key); }
    std::string Sign(const std::string& data) const
    {
        std::string sig(64, '\0');
        size_t length = sig.size();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EVP_MD_CTX_free(ctx);
        return sig;
    }
    std::string PublicHex() const
    {
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key, raw, &length);
        static const char hex[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : raw) {
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        return out;
    }

private:
    EVP_PKEY* m_key = nullptr;
};

#include "reply_to_java.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "java_text.h"

void CallJavaVoidMethod(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    env->CallVoidMethodV(object, method, args);
    va_end(args);
}

namespace qelwww::detail {

namespace {

// Reply bytes as a Java string; null with an exception pending when the JVM refuses.
jstring ToJava(JNIEnv* env, std::string_view bytes) {
    if (IsPlainAscii(bytes)) return env->NewStringUTF(std::string(bytes).c_str());
    std::u16string units = BytesToUtf16(bytes);
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

}  // namespace

void ThrowJava(JNIEnv* env, const char* className, const char* message) {
    if (env->ExceptionCheck()) return;
    jclass type = env->FindClass(className);
    if (type != nullptr) {
        env->ThrowNew(type, message);
        env->DeleteLocalRef(type);
    }
}

bool FindReplyMethods(JNIEnv* env, jobject target, JavaReplyMethods* methods) {
    jclass type = env->GetObjectClass(target);
    methods->setHeader = env->GetMethodID(type, "setHttpHeader", "(Ljava/lang/String;Ljava/lang/String;)V");
    methods->setData = methods->setHeader != nullptr ? env->GetMethodID(type, "setData", "([B)V") : nullptr;
    if (methods->setData != nullptr) {
        methods->beginData = env->GetMethodID(type, "beginData", "(J)V");
        methods->writeData =
            methods->beginData != nullptr ? env->GetMethodID(type, "writeData", "([BI)V") : nullptr;
        // Both or neither: a class without them takes the body whole.
        if (methods->writeData == nullptr) {
            env->ExceptionClear();
            methods->beginData = nullptr;
        }
    }
    env->DeleteLocalRef(type);
    return methods->setHeader != nullptr && methods->setData != nullptr;
}

namespace {

void SendWhole(JNIEnv* env, jobject target, jmethodID setData, const QelWWWResponse& response) {
    std::string body = response.GetBody();
    if (body.empty()) return;
    if (body.size() > static_cast<size_t>(INT_MAX)) {
        ThrowJava(env, "java/lang/OutOfMemoryError", "reply body too large");
        return;
    }
    jbyteArray array = env->NewByteArray(static_cast<jsize>(body.size()));
    if (array == nullptr) return;
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(body.size()),
                            reinterpret_cast<const jbyte*>(body.data()));
    if (!env->ExceptionCheck()) CallJavaVoidMethod(env, target, setData, array);
    env->DeleteLocalRef(array);
}

void SendInPieces(JNIEnv* env, jobject target, const JavaReplyMethods& methods,
                  const QelWWWResponse& response) {
    const uint64_t length = response.BodyLength();
    if (length > static_cast<uint64_t>(INT64_MAX)) {
        ThrowJava(env, "java/lang/OutOfMemoryError", "reply body too large");
        return;
    }
    CallJavaVoidMethod(env, target, methods.beginData, static_cast<jlong>(length));
    if (env->ExceptionCheck() || length == 0) return;
    // One array for every piece: the JVM zeroes each new one.
    const auto size = static_cast<jsize>(std::min<uint64_t>(length, QelWWWResponse::kPieceSize));
    jbyteArray array = env->NewByteArray(size);
    if (array == nullptr) return;
    uint64_t written = 0;
    const QelWWWResponse::BodyWrite result = response.WriteBody([&](std::string_view piece) {
        const auto n = static_cast<jsize>(piece.size());
        env->SetByteArrayRegion(array, 0, n, reinterpret_cast<const jbyte*>(piece.data()));
        if (!env->ExceptionCheck()) CallJavaVoidMethod(env, target, methods.writeData, array, n);
        if (env->ExceptionCheck()) return false;
        written += piece.size();
        return true;
    });
    env->DeleteLocalRef(array);
    if (result == QelWWWResponse::BodyWrite::kCut) {
        const std::string message =
            "reply cut after " + std::to_string(written) + " of " + std::to_string(length) + " body bytes";
        ThrowJava(env, "java/lang/IllegalStateException", message.c_str());
    }
}

}  // namespace

void SendReply(JNIEnv* env, jobject target, const JavaReplyMethods& methods, const QelWWWResponse& response) {
    for (uint32_t i = 0; i < response.GetHeaderCount(); ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        response.GetHeader(i, &name, &value);
        jstring jname = ToJava(env, name);
        jstring jvalue = jname != nullptr ? ToJava(env, value) : nullptr;
        if (jname != nullptr && jvalue != nullptr)
            CallJavaVoidMethod(env, target, methods.setHeader, jname, jvalue);
        // Deleted at once: a long header list must not pile up local references.
        if (jname != nullptr) env->DeleteLocalRef(jname);
        if (jvalue != nullptr) env->DeleteLocalRef(jvalue);
        if (env->ExceptionCheck()) return;
    }
    if (methods.beginData != nullptr && methods.writeData != nullptr)
        SendInPieces(env, target, methods, response);
    else
        SendWhole(env, target, methods.setData, response);
}

}  // namespace qelwww::detail

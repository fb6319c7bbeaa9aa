// The reply hand-over inside a real JVM (JNI checking on): header order, Set-Cookie pairs,
// bytes that are not UTF-8, the empty body and a callback that throws.
#include <gtest/gtest.h>
#include <jni.h>

#include <string>

#include "qel_www.h"
#include "reply_to_java.h"

namespace {

JNIEnv* Jvm() {
    static JNIEnv* env = [] {
        static std::string classPath = std::string("-Djava.class.path=") + QEL_WWW_JAVA_CLASSES;
        JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                                  {const_cast<char*>("-Xcheck:jni"), nullptr}};
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = 2;
        args.options = options;
        JavaVM* vm = nullptr;
        JNIEnv* made = nullptr;
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&made), &args) != JNI_OK)
            return static_cast<JNIEnv*>(nullptr);
        return made;
    }();
    return env;
}

struct Sent {
    std::string transcript;
    bool threw = false;
};

Sent Send(const QelWWWResponse& response, int throwAtHeader = -1) {
    JNIEnv* env = Jvm();
    jclass type = env->FindClass("com/kvr/ekvo/qk/RecordingResponse");
    EXPECT_NE(type, nullptr);
    jobject target = env->NewObject(type, env->GetMethodID(type, "<init>", "()V"));
    EXPECT_FALSE(env->ExceptionCheck());
    env->SetIntField(target, env->GetFieldID(type, "throwAtHeader", "I"), throwAtHeader);
    jmethodID setHeader = env->GetMethodID(type, "setHttpHeader", "(Ljava/lang/String;Ljava/lang/String;)V");
    jmethodID setData = env->GetMethodID(type, "setData", "([B)V");
    qelwww::detail::JavaReplyMethods methods;
    methods.setHeader = setHeader;
    methods.setData = setData;
    qelwww::detail::SendReply(env, target, methods, response);
    Sent sent;
    sent.threw = env->ExceptionCheck();
    env->ExceptionClear();
    auto text = static_cast<jstring>(
        env->CallObjectMethod(target, env->GetMethodID(type, "transcript", "()Ljava/lang/String;")));
    EXPECT_FALSE(env->ExceptionCheck());
    const char* chars = env->GetStringUTFChars(text, nullptr);
    sent.transcript = chars;
    env->ReleaseStringUTFChars(text, chars);
    env->DeleteLocalRef(text);
    env->DeleteLocalRef(target);
    env->DeleteLocalRef(type);
    return sent;
}

TEST(JavaReply, HeadersInOrderThenTheBody) {
    ASSERT_NE(Jvm(), nullptr);
    QelWWWResponse response;
    response.SetContentType("text/plain");
    response.SaveStateCookies(
        nullptr,
        [] {
            static QelWWWSession s;
            s.serverName = "prod";
            s.user = "u";
            s.password = "p";
            s.sendStateCookie = 1;
            s.sendLogIdCookie = 1;
            return &s;
        }(),
        819, 9);
    response.PrintText("%s", "[BEGIN]\n");
    EXPECT_EQ(Send(response).transcript,
              "Content-type: text/plain; charset=UTF-8\n"
              "Set-Cookie: ZEIQS=_s=prod&_pt=0&_cp=819&_u=u; HttpOnly; SameSite=Lax\n"
              "Set-Cookie: ZEILOGID=9; HttpOnly; SameSite=Lax\n"
              "--\n[BEGIN]\n");
}

TEST(JavaReply, EmptyBodyMakesNoDataCall) {
    ASSERT_NE(Jvm(), nullptr);
    QelWWWResponse response;
    response.SetContentType("application/afp");
    EXPECT_EQ(Send(response).transcript, "Content-type: application/afp\n");
    QelWWWResponse nothing;
    EXPECT_EQ(Send(nothing).transcript, "");
}

TEST(JavaReply, BytesThatAreNotUtf8ReachJavaAsReplacementCharacters) {
    ASSERT_NE(Jvm(), nullptr);
    QelWWWResponse response;
    ASSERT_EQ(response.SetHeaderValue("X-Name", "caf\xE9 \xC3\xA9 \xF0\x9F\x98\x80"), 0);
    EXPECT_EQ(Send(response).transcript, "X-Name: caf\xEF\xBF\xBD \xC3\xA9 \xED\xA0\xBD\xED\xB8\x80\n");
}

TEST(JavaReply, ExceptionInACallbackStopsTheReply) {
    ASSERT_NE(Jvm(), nullptr);
    QelWWWResponse response;
    response.SetHeaderValue("A", "1");
    response.SetHeaderValue("B", "2");
    response.PrintText("body");
    Sent sent = Send(response, 1);
    EXPECT_TRUE(sent.threw);
    EXPECT_EQ(sent.transcript, "A: 1\n");
}

// What a StreamingResponse took.
struct Streamed {
    std::string summary;
    std::string body;
    int largestPiece = 0;
    std::string exception;  // the class of the pending exception; empty: none
};

Streamed SendStreamed(const QelWWWResponse& response, int throwAtPiece = -1) {
    JNIEnv* env = Jvm();
    jclass type = env->FindClass("com/kvr/ekvo/qk/StreamingResponse");
    EXPECT_NE(type, nullptr);
    jobject target = env->NewObject(type, env->GetMethodID(type, "<init>", "()V"));
    env->SetIntField(target, env->GetFieldID(type, "throwAtPiece", "I"), throwAtPiece);
    qelwww::detail::JavaReplyMethods methods;
    EXPECT_TRUE(qelwww::detail::FindReplyMethods(env, target, &methods));
    EXPECT_NE(methods.beginData, nullptr);
    qelwww::detail::SendReply(env, target, methods, response);
    Streamed sent;
    if (jthrowable thrown = env->ExceptionOccurred()) {
        env->ExceptionClear();
        jclass thrownType = env->GetObjectClass(thrown);
        auto name = static_cast<jstring>(env->CallObjectMethod(
            thrownType,
            env->GetMethodID(env->FindClass("java/lang/Class"), "getName", "()Ljava/lang/String;")));
        EXPECT_FALSE(env->ExceptionCheck());
        const char* chars = env->GetStringUTFChars(name, nullptr);
        sent.exception = chars;
        env->ReleaseStringUTFChars(name, chars);
        env->DeleteLocalRef(name);
        env->DeleteLocalRef(thrownType);
        env->DeleteLocalRef(thrown);
    }
    auto summary = static_cast<jstring>(
        env->CallObjectMethod(target, env->GetMethodID(type, "summary", "()Ljava/lang/String;")));
    EXPECT_FALSE(env->ExceptionCheck());
    const char* chars = env->GetStringUTFChars(summary, nullptr);
    sent.summary = chars;
    env->ReleaseStringUTFChars(summary, chars);
    auto bytes =
        static_cast<jbyteArray>(env->CallObjectMethod(target, env->GetMethodID(type, "bytes", "()[B")));
    EXPECT_FALSE(env->ExceptionCheck());
    sent.body.resize(static_cast<size_t>(env->GetArrayLength(bytes)));
    env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(sent.body.size()),
                            reinterpret_cast<jbyte*>(sent.body.data()));
    sent.largestPiece = env->GetIntField(target, env->GetFieldID(type, "largestPiece", "I"));
    EXPECT_FALSE(env->ExceptionCheck());
    env->DeleteLocalRef(bytes);
    env->DeleteLocalRef(summary);
    env->DeleteLocalRef(target);
    env->DeleteLocalRef(type);
    return sent;
}

// A body source handing `bytes` on in pieces of `step`, failing once `failAt` bytes are out.
QelWWWResponse::BodySource Source(std::string bytes, size_t step, size_t failAt = std::string::npos) {
    return [bytes = std::move(bytes), step, failAt](const QelWWWResponse::PieceSink& sink) {
        for (size_t at = 0; at < bytes.size(); at += step) {
            if (at >= failAt || !sink(std::string_view(bytes).substr(at, step))) return false;
        }
        return true;
    };
}

std::string Bytes(size_t length) {
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    return out;
}

// A response object with beginData and writeData gets the body announced and then in pieces
// of at most kPieceSize: the bytes the whole body holds, held or streamed, any bytes.
TEST(JavaReply, AStreamingObjectTakesTheBodyInPieces) {
    ASSERT_NE(Jvm(), nullptr);
    const std::string bytes = Bytes(2 * QelWWWResponse::kPieceSize + 7);
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed body" : "body held whole");
        QelWWWResponse response;
        response.SetContentType("application/afp");
        response.AppendPrefix("%s", "<pre>");
        response.AppendSuffix("%s", "</pre>");
        if (streamed)
            response.SetStreamedBody(bytes.size(), Source(bytes, 100000), false);
        else
            response.AppendBinary(bytes.data(), bytes.size());
        const std::string whole = response.GetBody();
        Streamed sent = SendStreamed(response);
        EXPECT_EQ(sent.exception, "");
        EXPECT_EQ(sent.summary, "Content-type: application/afp\nbegins=1 announced=" +
                                    std::to_string(whole.size()) + " whole=0");
        EXPECT_TRUE(sent.body == whole);
        EXPECT_LE(static_cast<size_t>(sent.largestPiece), QelWWWResponse::kPieceSize);
    }
    QelWWWResponse empty;
    Streamed sent = SendStreamed(empty);
    EXPECT_EQ(sent.summary, "\nbegins=1 announced=0 whole=0");
    EXPECT_EQ(sent.body, "");
}

// A stream cut after beginData leaves IllegalStateException pending (the servlet drops the
// connection); a writeData that throws stops the body with its exception pending.
TEST(JavaReply, AStreamThatEndsEarlyDoesNotEndAsAWholeReply) {
    ASSERT_NE(Jvm(), nullptr);
    const std::string bytes = Bytes(600000);
    QelWWWResponse cut;
    cut.AppendSuffix("%s", "</pre>");
    cut.SetStreamedBody(bytes.size(), Source(bytes, 100000, 300000), true);
    Streamed sent = SendStreamed(cut);
    EXPECT_EQ(sent.exception, "java.lang.IllegalStateException");
    EXPECT_TRUE(sent.body == bytes.substr(0, 300000)) << sent.body.size();
    EXPECT_NE(sent.summary.find("announced=600007"), std::string::npos) << sent.summary;

    QelWWWResponse gone;
    gone.SetStreamedBody(bytes.size(), Source(bytes, 100000), false);
    sent = SendStreamed(gone, 2);
    EXPECT_EQ(sent.exception, "java.io.IOException");
    EXPECT_TRUE(sent.body == bytes.substr(0, 200000)) << sent.body.size();
}

}  // namespace

// Internal: handing a finished reply to the servlet's response object.
#pragma once

#include <jni.h>

#include "qel_www.h"

// Calls a void Java method with a variable argument list.
void CallJavaVoidMethod(JNIEnv* env, jobject object, jmethodID method, ...);

namespace qelwww::detail {

// Throws a new exception of the class unless one is pending already.
void ThrowJava(JNIEnv* env, const char* className, const char* message);
// The response object's methods. beginData and writeData may be null: then the body goes
// whole through setData.
struct JavaReplyMethods {
    jmethodID setHeader = nullptr;  // setHttpHeader(String, String)
    jmethodID setData = nullptr;    // setData(byte[])
    jmethodID beginData = nullptr;  // beginData(long length)
    jmethodID writeData = nullptr;  // writeData(byte[], int length)
};
// Looks the methods up on the object's class; false with NoSuchMethodError pending when
// setHttpHeader or setData is missing. A class without beginData and writeData takes the body
// whole.
bool FindReplyMethods(JNIEnv* env, jobject target, JavaReplyMethods* methods);

// Each header through setHeader(name, value) in order. Then, with beginData and writeData,
// beginData(length) once and the body in pieces through writeData(piece, n), reusing one
// array; else the whole body through setData(byte[]) when it is not empty. A Java exception
// stops the reply and stays pending. A streamed body that is cut after beginData leaves an
// IllegalStateException pending: the reply must not end as if it were whole.
void SendReply(JNIEnv* env, jobject target, const JavaReplyMethods& methods, const QelWWWResponse& response);

}  // namespace qelwww::detail

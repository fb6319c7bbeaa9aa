package com.kvr.ekvo.qk;

import java.io.IOException;
import java.io.OutputStream;
import java.util.ArrayList;
import java.util.List;
import javax.servlet.http.HttpServletResponse;

/**
 * The response object the gateway library writes one reply into: the header pairs in their
 * order, then the body. The library calls beginData once with the body's length, which sends
 * the headers, and then writeData for each piece, which goes out at once; nothing reaches the
 * client before beginData, so a request that fails inside the library still gets a clean
 * error. A body cut after beginData ends with an exception from the library: the client must
 * not take the short reply for a whole one.
 */
public final class ServletReply {
    private final HttpServletResponse response;
    private final List<String[]> headers = new ArrayList<>();
    private byte[] body = null;
    private OutputStream out = null;

    ServletReply(HttpServletResponse response) {
        this.response = response;
    }

    /** Called by the library once per header pair. */
    public void setHttpHeader(String name, String value) {
        headers.add(new String[] {name, value});
    }

    /** A body in one piece (a library that does not stream); only when it is not empty. */
    public void setData(byte[] data) {
        body = data;
    }

    /** The headers go out, with the length of the body the writeData calls bring. */
    public void beginData(long length) throws IOException {
        sendHeaders();
        response.setContentLengthLong(length);
        out = response.getOutputStream();
    }

    /** The first length bytes of data: the next piece of the body. */
    public void writeData(byte[] data, int length) throws IOException {
        if (out == null) {
            throw new IllegalStateException("writeData before beginData");
        }
        out.write(data, 0, length);
    }

    /** True once the headers went out: an error can no longer become an error page. */
    boolean begun() {
        return out != null;
    }

    /** Sends a reply the library did not stream. The length comes from the body sent. */
    void finish() throws IOException {
        if (out != null) {
            return;
        }
        sendHeaders();
        byte[] data = body != null ? body : new byte[0];
        response.setContentLength(data.length);
        response.getOutputStream().write(data);
    }

    private void sendHeaders() {
        for (String[] header : headers) {
            String name = header[0];
            if (name.equalsIgnoreCase("Content-length")) {
                continue;
            }
            if (name.equalsIgnoreCase("Content-type")) {
                response.setContentType(header[1]);
            } else {
                response.addHeader(name, header[1]);
            }
        }
    }
}

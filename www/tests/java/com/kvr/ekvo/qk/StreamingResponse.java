package com.kvr.ekvo.qk;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;

/** A response object that takes the body in pieces, as the servlet's reply does. */
public class StreamingResponse {
    public final List<String> headers = new ArrayList<>();
    public final ByteArrayOutputStream body = new ByteArrayOutputStream();
    public long announced = -1;
    public int begins = 0;
    public int pieces = 0;
    public int largestPiece = 0;
    public int wholeBodies = 0;
    /** When not negative, the writeData call with this index throws. */
    public int throwAtPiece = -1;

    public void setHttpHeader(String name, String value) {
        headers.add(name + ": " + value);
    }

    public void setData(byte[] bytes) {
        wholeBodies++;
    }

    public void beginData(long length) {
        begins++;
        announced = length;
    }

    public void writeData(byte[] data, int length) throws IOException {
        if (pieces == throwAtPiece) {
            throw new IOException("client went away");
        }
        pieces++;
        largestPiece = Math.max(largestPiece, length);
        body.write(data, 0, length);
    }

    public byte[] bytes() {
        return body.toByteArray();
    }

    /** The calls in short, to compare. */
    public String summary() {
        return String.join("\n", headers) + "\nbegins=" + begins + " announced=" + announced + " whole=" + wholeBodies;
    }
}

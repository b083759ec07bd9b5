# Writes the hand-made seeds of fuzz/corpus: small valid inputs of each kind
# and the damaged or hostile files that once crashed or misled a decoder.
# python3 fuzz/make_seeds.py (the files are kept in git; run it only to
# change them).
import struct, zlib, os
import pathlib
here = pathlib.Path(__file__).resolve().parent
os.chdir(here)
C='corpus/'
def w(p, b):
    if isinstance(b, str): b = b.encode('utf-8')
    open(C+p,'wb').write(b)
def f(name, v):
    v = v.encode('utf-8') if isinstance(v,str) else v
    return b'<%s:%d>' % (name.encode(), len(v)) + v
rec = lambda call, date, t, extra=b'': f('CALL',call)+f('QSO_DATE',date)+f('TIME_ON',t)+f('BAND','20m')+f('MODE','SSB')+extra+b'<EOR>\n'
small = b'Log di prova\n' + f('ADIF_VER','3.1.4') + b'<EOH>\n' + rec('IK0ABC','20240105','1030') + rec('DL1XYZ','20240106','0930', f('NAME','Jos\xc3\xa9'.encode('latin-1').decode('utf-8')))
w('adif/small.adi', small)
w('adif/utf16le_bom.adi', b'\xff\xfe' + small.decode('utf-8').encode('utf-16-le'))
w('adif/utf16be_bom.adi', b'\xfe\xff' + small.decode('utf-8').encode('utf-16-be'))
mixed = b'<EOH>' + rec('EA1A','20230101','1200', f('NAME', 'Ju\xc3\xa1n Mu\xc3\xb1oz'.encode('latin-1'))) + rec('EA1B','20230102','1201', b'<NAME:5>Pe\xf1a ')
w('adif/mixed_encoding.adi', mixed)
# A Windows-1252 log, no blank between fields: "É”" and "Ò…" form UTF-8
# pairs by chance among the stray bytes of the other accented letters.
cp1252 = b'<EOH>' + rec('IK2AB','20230103','1202', f('NAME', '\u201cCAF\xc9\u201d Jos\xe9 Mar\xeda'.encode('cp1252')) + f('QTH', 'FORL\xcc (FC) citt\xe0'.encode('cp1252')) + f('COMMENT', 'PER\xd2\u2026 pi\xf9\u2013meno 5 \u20ac'.encode('cp1252')))
w('adif/windows1252.adi', cp1252)
# Values decided one by one: a chance pair ("Ì–", CC 96) in a Windows-1252
# record, Cyrillic and Greek in UTF-8, a stray é beside them, and a length
# that ends inside a UTF-8 letter.
by_value = (b'<EOH>' + rec('IQ4FC','20230104','1203', f('NAME', 'ARI FORL\xcc\u2013CESENA'.encode('cp1252')) + f('QTH', 'Cant\xf9'.encode('cp1252')))
            + rec('UA3AA','20230105','1204', f('NAME', 'Иван Петров') + f('QTH', 'Jos\xe9'.encode('cp1252')))
            + rec('SV1AA','20230106','1205', f('NAME', 'Ελληνικά') + b'<QTH:3>Ju\xc3\xa1n'))
w('adif/mixed_values.adi', by_value)
w('adif/broken_lengths.adi', b'<EOH><CALL:99>IK0AAA<QSO_DATE:3>20240105<TIME_ON:-1>1030<EOR><CALL:2>K1ABCDEF<EOR><CALL:')
w('adif/lotw.adi', b'ARRL Logbook of the World\n<PROGRAMID:4>LoTW<EOH>' + rec('W1AW','20200202','2359', f('QSL_RCVD','Y')+f('QSLRDATE','20200301')) + rec('K1A','2020-02-03','245', f('APP_LoTW_RXQSL','2020-03-01')))
w('adif/eqsl.adi', b'Received eQSLs for IK0ABC\n<EOH>' + rec('G8JFT','20220101','123456789', f('EQSL_QSL_RCVD','N')+f('QSL_SENT','Y')+f('RST_SENT','59')))
w('adif/empty.adi', b'')
# One log of real size, about 40 KB, so that the fuzzer starts from files
# as large as the ones users open: 300 QSOs over three years and every band,
# written as logging programs write them: CRLF, mixed-case names, type
# indicators, a value with a line feed inside its length, APP_ fields, text
# between fields, LoTW and eQSL confirmations, names in several scripts. The
# values come from a fixed sequence, so the file is the same at every run.
def large_log():
    bands = [('160m', '1.840'), ('80m', '3.650'), ('40m', '7.074'), ('30m', '10.136'), ('20m', '14.205'),
             ('17m', '18.100'), ('15m', '21.074'), ('12m', '24.915'), ('10m', '28.480'), ('6m', '50.313'),
             ('2m', '144.300'), ('70cm', '432.200')]
    modes = [('SSB', ''), ('CW', ''), ('FT8', ''), ('MFSK', 'FT4'), ('RTTY', ''), ('FM', ''), ('PSK', 'PSK31')]
    names = ['Jos\u00e9', 'Fran\u00e7ois', 'J\u00fcrgen', '\u0418\u0432\u0430\u043d', '\u0393\u03b9\u03ce\u03c1\u03b3\u03bf\u03c2',
             '\uae40\ucca0\uc218', 'Ma\u0142gorzata', 'S\u00f8ren', '\u00c1lvaro', 'Bob', 'Ana', 'Pietro']
    prefixes = ['IK', 'IZ', 'DL', 'F', 'EA', 'G', 'W', 'K', 'JA', 'VK', 'UA', 'SV', 'HL', 'SP', 'OZ', 'LU']
    out = [b'Generated for the fuzzer by make_seeds.py\r\n', f('ADIF_VER', '3.1.4'), b' ',
           f('PROGRAMID', 'Velmorandist seeds'), b'\r\n', f('CREATED_TIMESTAMP', '20240101 000000'),
           b'\r\n<EOH>\r\n']
    x = 12345
    for i in range(300):
        x = (x * 1103515245 + 12345) % 2**31
        band, freq = bands[x % len(bands)]
        mode, sub = modes[(x >> 5) % len(modes)]
        call = prefixes[(x >> 9) % len(prefixes)] + str((x >> 13) % 10) + chr(65 + (x >> 3) % 26) + chr(65 + (x >> 17) % 26) + chr(65 + i % 26)
        if i % 37 == 0: call += '/P'
        date = '%04d%02d%02d' % (2021 + i * 3 // 300, 1 + (x >> 7) % 12, 1 + (x >> 11) % 28)
        time_on = '%02d%02d%02d' % ((x >> 4) % 24, (x >> 8) % 60, (x >> 12) % 60)
        r = [f('CALL' if i % 5 else 'call', call), f('QSO_DATE', date), f('TIME_ON', time_on if i % 4 else time_on[:4]),
             f('BAND', band), f('FREQ', freq), f('MODE', mode)]
        if sub: r.append(f('SUBMODE', sub))
        r += [f('RST_SENT', '599' if mode == 'CW' else '59'), f('RST_RCVD', '57')]
        if i % 3 == 0: r.append(f('NAME', names[(x >> 2) % len(names)]))
        if i % 4 == 1: r.append(b'<QTH:6:S>Torino')
        if i % 6 == 2: r.append(b'<GRIDSQUARE:6>JN45ox')
        if i % 7 == 3: r.append(f('COMMENT', 'linea uno\r\nlinea due'))
        if i % 8 == 4: r.append(f('TX_PWR', str(5 + x % 100)))
        if i % 9 == 5: r += [f('QSL_RCVD', 'Y'), f('QSLRDATE', date)]
        if i % 10 == 6: r += [f('LOTW_QSL_RCVD', 'Y'), f('LOTW_QSLRDATE', date)]
        if i % 11 == 7: r.append(f('EQSL_QSL_RCVD', 'N' if x % 2 else 'Y'))
        if i % 12 == 8: r.append(f('APP_LOGGER_ID', str(i)))
        if i % 13 == 9: r.append(f('STATION_CALLSIGN', 'IK1ABC'))
        if i % 17 == 10: r.append(f('DXCC', str(x % 500)) + b' // comment text ')
        out.append(b' '.join(r) + (b'<EOR>\r\n' if i % 2 else b'<eor>\r\n'))
    return b''.join(out)
w('adif/large_log.adi', large_log())
w('adif/header_only.adi', b'Solo intestazione <ADIF_VER:5>3.1.0<EOH>')
w('adif/no_tags.adi', b'nessun collegamento qui < > <: <a:b> <EOR')

golden = open('../tests/settings/golden/default_saved.json','rb').read()
w('settings/default.json', golden)
w('settings/array_form.json', '[{}, [["M", {}], ["M", []]], ["a", "a", "", "C:\\\\Log\\\\x.adi"], "P"]')
w('settings/enum_forms.json', '{"settings": {"paper": {"A3": null}, "sort": "Call", "columns": [["CALL", null, 25], {}, {"id": "DATE", "align": {"Center": null}, "width": -5}]}, "printer": "Laser"}')
w('settings/duplicate_key.json', '{"settings": {}, "settings": {}}')
w('settings/deep_unknown.json', '{"x": ' + '['*200 + ']'*200 + ', "printer": "P"}')
w('settings/too_deep.json', '{"settings": {"y": ' + '{"a": '*130 + '1' + '}'*130 + '}}')
w('settings/escapes.json', '{"printer": "\\u00e8 \\ud83d\\ude00 \\" \\\\ \\/ \\b\\f\\n\\r\\t \\u0001", "recent": ["\\u00ab"]}')
w('settings/numbers.json', '{"settings": {"size": 1e39, "binding_mm": -0.0, "seal_mm": 1e-7, "shaded_rows": 4294967295, "margins": [0, 12.5, 1E2, -1e-45], "color": [255, 0, 0]}}')
w('settings/bom.json', b'\xef\xbb\xbf{}')
w('settings/trailing.json', '{} {}')

# Signature images.
def png_chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
def png(w_, h_, ctype, raw, depth=8):
    return b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', w_, h_, depth, ctype, 0, 0, 0)) + png_chunk(b'IDAT', zlib.compress(raw)) + png_chunk(b'IEND', b'')
rgba = b''.join(b'\x00' + b'\xff\xff\xff\xff\x10\x20\x30\xff' for _ in range(2))
w('signature/tiny_rgba.png', png(2, 2, 6, rgba))
w('signature/tiny_grey16.png', png(2, 1, 0, b'\x00\x12\x34\xff\xff', 16))
# A PNG that declares 20000 x 20000 pixels in a few hundred bytes.
w('signature/png_declares_20000x20000.png', png(20000, 20000, 2, b'\x00' * 3000))
# Truncated: the file ends inside the pixel data.
w('signature/png_truncated.png', png(4, 4, 2, bytes(range(52)))[:-30])
# A JPEG of 10 bytes whose Huffman table declares more than 256 codes
# (255 + 255 + 255 in the first three lengths, the rest missing).
w('signature/jpeg_huffman_over_256_codes.jpg', b'\xff\xd8\xff\xc4\xff\xff\x13\xff\xff\xff')
# BMP: 4 x 4, 24-bit, the pixel array cut after one row.
def bmp(w_, h_, pixels):
    row = (w_ * 3 + 3) & ~3
    size = row * h_
    hdr = b'BM' + struct.pack('<IHHI', 54 + size, 0, 0, 54) + struct.pack('<IiiHHIIiiII', 40, w_, h_, 1, 24, 0, size, 2835, 2835, 0, 0)
    return hdr + pixels
full = bmp(4, 4, bytes([200, 100, 50] * 4) * 4)
w('signature/bmp_4x4.bmp', full)
w('signature/bmp_truncated.bmp', full[:54 + 12])
# GIF 2 x 2, then the same cut inside the image data.
gif = (b'GIF89a' + struct.pack('<HH', 2, 2) + b'\x80\x00\x00' + b'\x00\x00\x00\xff\xff\xff'
       + b'\x2c' + struct.pack('<HHHH', 0, 0, 2, 2) + b'\x00' + b'\x02\x03\x84\x1d\x05\x00' + b'\x3b')
w('signature/gif_2x2.gif', gif)
w('signature/gif_truncated.gif', gif[:-5])
w('signature/webp_header_only.webp', b'RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\x00\x00\x00')
w('signature/not_an_image.png', b'questa non \xc3\xa8 una firma')

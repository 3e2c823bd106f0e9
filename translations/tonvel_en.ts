<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>InstrumentControls</name>
    <message>
        <source>ベロシティー</source>
        <translation>Velocity</translation>
    </message>
    <message>
        <source>リバーブ</source>
        <translation>Reverb</translation>
    </message>
    <message>
        <source>コーラス</source>
        <translation>Chorus</translation>
    </message>
    <message>
        <source>ディレイ</source>
        <translation>Delay</translation>
    </message>
    <message>
        <source>パンポット</source>
        <translation>Pan</translation>
    </message>
    <message>
        <source>エクスプレッション</source>
        <translation>Expression</translation>
    </message>
    <message>
        <source>レゾナンス</source>
        <translation>Resonance</translation>
    </message>
    <message>
        <source>カットオフ</source>
        <translation>Cutoff</translation>
    </message>
    <message>
        <source>リリースタイム</source>
        <translation>Release Time</translation>
    </message>
    <message>
        <source>アタックタイム</source>
        <translation>Attack Time</translation>
    </message>
    <message>
        <source>ディケイタイム</source>
        <translation>Decay Time</translation>
    </message>
    <message>
        <source>ビブラートレイト</source>
        <translation>Vibrato Rate</translation>
    </message>
    <message>
        <source>ビブラートデプス</source>
        <translation>Vibrato Depth</translation>
    </message>
    <message>
        <source>ビブラートディレイ</source>
        <translation>Vibrato Delay</translation>
    </message>
    <message>
        <source>Reverb Character</source>
        <translation>Reverb Character</translation>
    </message>
    <message>
        <source>Reverb Pre-LPF</source>
        <translation>Reverb Pre-LPF</translation>
    </message>
    <message>
        <source>Reverb Level</source>
        <translation>Reverb Level</translation>
    </message>
    <message>
        <source>Reverb Time</source>
        <translation>Reverb Time</translation>
    </message>
    <message>
        <source>Reverb Delay Feedback</source>
        <translation>Reverb Delay Feedback</translation>
    </message>
    <message>
        <source>Reverb Rredelay Time</source>
        <translation>Reverb Pre-delay Time</translation>
    </message>
    <message>
        <source>Chorus Pre-LPF</source>
        <translation>Chorus Pre-LPF</translation>
    </message>
    <message>
        <source>Chorus Level</source>
        <translation>Chorus Level</translation>
    </message>
    <message>
        <source>Chorus Feedback</source>
        <translation>Chorus Feedback</translation>
    </message>
    <message>
        <source>Chorus Delay</source>
        <translation>Chorus Delay</translation>
    </message>
    <message>
        <source>Chorus Rate</source>
        <translation>Chorus Rate</translation>
    </message>
    <message>
        <source>Chorus Depth</source>
        <translation>Chorus Depth</translation>
    </message>
    <message>
        <source>Chorus Send Level To Reverb</source>
        <translation>Chorus Send Level to Reverb</translation>
    </message>
    <message>
        <source>Chorus Sned Level To Delay</source>
        <translation>Chorus Send Level to Delay</translation>
    </message>
    <message>
        <source>Delay Pre-LPF</source>
        <translation>Delay Pre-LPF</translation>
    </message>
    <message>
        <source>Delay Time Cneter</source>
        <translation>Delay Time Center</translation>
    </message>
    <message>
        <source>Delay Time Ratio Left</source>
        <translation>Delay Time Ratio Left</translation>
    </message>
    <message>
        <source>Delay Time Ratio Right</source>
        <translation>Delay Time Ratio Right</translation>
    </message>
    <message>
        <source>Delay Level Center</source>
        <translation>Delay Level Center</translation>
    </message>
    <message>
        <source>Delay Level Left</source>
        <translation>Delay Level Left</translation>
    </message>
    <message>
        <source>Delay Level Right</source>
        <translation>Delay Level Right</translation>
    </message>
    <message>
        <source>Delay Level</source>
        <translation>Delay Level</translation>
    </message>
    <message>
        <source>Delay Feedback</source>
        <translation>Delay Feedback</translation>
    </message>
    <message>
        <source>Delay Send Level To Reverb</source>
        <translation>Delay Send Level to Reverb</translation>
    </message>
</context>
<context>
    <name>Instruments</name>
    <message>
        <source>piano 1</source>
        <translation>Piano 1</translation>
    </message>
    <message>
        <source>piano 2</source>
        <translation>Piano 2</translation>
    </message>
    <message>
        <source>piano 3</source>
        <translation>Piano 3</translation>
    </message>
    <message>
        <source>Honky-tonk</source>
        <translation>Honky-tonk</translation>
    </message>
    <message>
        <source>E.Piano 1</source>
        <translation>E.Piano 1</translation>
    </message>
    <message>
        <source>E.Piano 2</source>
        <translation>E.Piano 2</translation>
    </message>
    <message>
        <source>Harpsichord</source>
        <translation>Harpsichord</translation>
    </message>
    <message>
        <source>Clav.</source>
        <translation>Clav.</translation>
    </message>
    <message>
        <source>Celesta</source>
        <translation>Celesta</translation>
    </message>
    <message>
        <source>Glockenspl</source>
        <translation>Glockenspiel</translation>
    </message>
    <message>
        <source>Music Box</source>
        <translation>Music Box</translation>
    </message>
    <message>
        <source>Vibraphone</source>
        <translation>Vibraphone</translation>
    </message>
    <message>
        <source>Marimba</source>
        <translation>Marimba</translation>
    </message>
    <message>
        <source>Xylophone</source>
        <translation>Xylophone</translation>
    </message>
    <message>
        <source>Tubularbell</source>
        <translation>Tubular Bells</translation>
    </message>
    <message>
        <source>Santur</source>
        <translation>Santur</translation>
    </message>
    <message>
        <source>Organ 1</source>
        <translation>Organ 1</translation>
    </message>
    <message>
        <source>Organ 2</source>
        <translation>Organ 2</translation>
    </message>
    <message>
        <source>Organ 3</source>
        <translation>Organ 3</translation>
    </message>
    <message>
        <source>Church Org 1</source>
        <translation>Church Organ 1</translation>
    </message>
    <message>
        <source>Reed Organ</source>
        <translation>Reed Organ</translation>
    </message>
    <message>
        <source>Accordion</source>
        <translation>Accordion</translation>
    </message>
    <message>
        <source>Harmonica</source>
        <translation>Harmonica</translation>
    </message>
    <message>
        <source>Bandoneon</source>
        <translation>Bandoneon</translation>
    </message>
    <message>
        <source>Nylon Gt.</source>
        <translation>Nylon Gt.</translation>
    </message>
    <message>
        <source>Steel Gt,</source>
        <translation>Steel Gt.</translation>
    </message>
    <message>
        <source>Jazz Gt.</source>
        <translation>Jazz Gt.</translation>
    </message>
    <message>
        <source>Clean Gt.</source>
        <translation>Clean Gt.</translation>
    </message>
    <message>
        <source>Muted Gt.</source>
        <translation>Muted Gt.</translation>
    </message>
    <message>
        <source>Overdrive Gt.</source>
        <translation>Overdrive Gt.</translation>
    </message>
    <message>
        <source>Distortion Gt.</source>
        <translation>Distortion Gt.</translation>
    </message>
    <message>
        <source>Gt.Hermonix</source>
        <translation>Gt. Harmonics</translation>
    </message>
    <message>
        <source>Acoustic Bass</source>
        <translation>Acoustic Bass</translation>
    </message>
    <message>
        <source>Fingered Bass</source>
        <translation>Fingered Bass</translation>
    </message>
    <message>
        <source>Picked Bass</source>
        <translation>Picked Bass</translation>
    </message>
    <message>
        <source>Fretless Bass</source>
        <translation>Fretless Bass</translation>
    </message>
    <message>
        <source>Slap Bass 1</source>
        <translation>Slap Bass 1</translation>
    </message>
    <message>
        <source>Slap Bass 2</source>
        <translation>Slap Bass 2</translation>
    </message>
    <message>
        <source>Syn.Bass 1</source>
        <translation>Synth Bass 1</translation>
    </message>
    <message>
        <source>Syn.Bass 2</source>
        <translation>Synth Bass 2</translation>
    </message>
    <message>
        <source>Violin</source>
        <translation>Violin</translation>
    </message>
    <message>
        <source>Viola</source>
        <translation>Viola</translation>
    </message>
    <message>
        <source>Cello</source>
        <translation>Cello</translation>
    </message>
    <message>
        <source>Contrabass</source>
        <translation>Contrabass</translation>
    </message>
    <message>
        <source>Tremolo Str</source>
        <translation>Tremolo Strings</translation>
    </message>
    <message>
        <source>Pizzicato</source>
        <translation>Pizzicato Strings</translation>
    </message>
    <message>
        <source>Harp</source>
        <translation>Harp</translation>
    </message>
    <message>
        <source>Timpani</source>
        <translation>Timpani</translation>
    </message>
    <message>
        <source>Strings</source>
        <translation>Strings</translation>
    </message>
    <message>
        <source>SlowStrings</source>
        <translation>Slow Strings</translation>
    </message>
    <message>
        <source>SynStrings 1</source>
        <translation>Synth Strings 1</translation>
    </message>
    <message>
        <source>SynStrings 2</source>
        <translation>Synth Strings 2</translation>
    </message>
    <message>
        <source>Choir Aahs</source>
        <translation>Choir Aahs</translation>
    </message>
    <message>
        <source>Voice Oohs</source>
        <translation>Voice Oohs</translation>
    </message>
    <message>
        <source>SynVox</source>
        <translation>SynVox</translation>
    </message>
    <message>
        <source>Orchest.Hit</source>
        <translation>Orchestra Hit</translation>
    </message>
    <message>
        <source>Trumpet</source>
        <translation>Trumpet</translation>
    </message>
    <message>
        <source>Trombone</source>
        <translation>Trombone</translation>
    </message>
    <message>
        <source>Tuba</source>
        <translation>Tuba</translation>
    </message>
    <message>
        <source>Mute Trumpet</source>
        <translation>Muted Trumpet</translation>
    </message>
    <message>
        <source>French Horn</source>
        <translation>French Horn</translation>
    </message>
    <message>
        <source>Brass</source>
        <translation>Brass</translation>
    </message>
    <message>
        <source>Syn Brass 1</source>
        <translation>Synth Brass 1</translation>
    </message>
    <message>
        <source>Syn Brass 2</source>
        <translation>Synth Brass 2</translation>
    </message>
    <message>
        <source>Soprano Sax</source>
        <translation>Soprano Sax</translation>
    </message>
    <message>
        <source>Alto Sax</source>
        <translation>Alto Sax</translation>
    </message>
    <message>
        <source>Tenor Sax</source>
        <translation>Tenor Sax</translation>
    </message>
    <message>
        <source>Baritone Sax</source>
        <translation>Baritone Sax</translation>
    </message>
    <message>
        <source>Oboe</source>
        <translation>Oboe</translation>
    </message>
    <message>
        <source>EnglishHorn</source>
        <translation>English Horn</translation>
    </message>
    <message>
        <source>Bassoon</source>
        <translation>Bassoon</translation>
    </message>
    <message>
        <source>Clarinet</source>
        <translation>Clarinet</translation>
    </message>
    <message>
        <source>Piccolo</source>
        <translation>Piccolo</translation>
    </message>
    <message>
        <source>Flute</source>
        <translation>Flute</translation>
    </message>
    <message>
        <source>Recorder</source>
        <translation>Recorder</translation>
    </message>
    <message>
        <source>Pan Flute</source>
        <translation>Pan Flute</translation>
    </message>
    <message>
        <source>Bottle Blow</source>
        <translation>Bottle Blow</translation>
    </message>
    <message>
        <source>Shakuhachi</source>
        <translation>Shakuhachi</translation>
    </message>
    <message>
        <source>Whistle</source>
        <translation>Whistle</translation>
    </message>
    <message>
        <source>Ocarina</source>
        <translation>Ocarina</translation>
    </message>
    <message>
        <source>Square Wave</source>
        <translation>Square Wave</translation>
    </message>
    <message>
        <source>Saw Wave</source>
        <translation>Saw Wave</translation>
    </message>
    <message>
        <source>SynCalliope</source>
        <translation>Syn. Calliope</translation>
    </message>
    <message>
        <source>ChifferLead</source>
        <translation>Chiffer Lead</translation>
    </message>
    <message>
        <source>Charang</source>
        <translation>Charang</translation>
    </message>
    <message>
        <source>Solo Vox</source>
        <translation>Solo Vox</translation>
    </message>
    <message>
        <source>5th Saw</source>
        <translation>5th Saw Wave</translation>
    </message>
    <message>
        <source>Bass &amp; Lead</source>
        <translation>Bass &amp; Lead</translation>
    </message>
    <message>
        <source>Fantasla</source>
        <translation>Fantasia</translation>
    </message>
    <message>
        <source>Warm Pad</source>
        <translation>Warm Pad</translation>
    </message>
    <message>
        <source>Polysynth</source>
        <translation>Polysynth</translation>
    </message>
    <message>
        <source>Space Voice</source>
        <translation>Space Voice</translation>
    </message>
    <message>
        <source>Bowed Glass</source>
        <translation>Bowed Glass</translation>
    </message>
    <message>
        <source>Metal Pad</source>
        <translation>Metal Pad</translation>
    </message>
    <message>
        <source>Halo Pad</source>
        <translation>Halo Pad</translation>
    </message>
    <message>
        <source>Sweep Pad</source>
        <translation>Sweep Pad</translation>
    </message>
    <message>
        <source>Ice Rain</source>
        <translation>Ice Rain</translation>
    </message>
    <message>
        <source>Soundtrack</source>
        <translation>Soundtrack</translation>
    </message>
    <message>
        <source>Crystal</source>
        <translation>Crystal</translation>
    </message>
    <message>
        <source>Atmosphere</source>
        <translation>Atmosphere</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>Goblin</source>
        <translation>Goblin</translation>
    </message>
    <message>
        <source>Echo Drops</source>
        <translation>Echo Drops</translation>
    </message>
    <message>
        <source>Star Theme</source>
        <translation>Star Theme</translation>
    </message>
    <message>
        <source>Sitar</source>
        <translation>Sitar</translation>
    </message>
    <message>
        <source>Banjo</source>
        <translation>Banjo</translation>
    </message>
    <message>
        <source>Shamisen</source>
        <translation>Shamisen</translation>
    </message>
    <message>
        <source>Koto</source>
        <translation>Koto</translation>
    </message>
    <message>
        <source>Kalimba</source>
        <translation>Kalimba</translation>
    </message>
    <message>
        <source>Bagpipe</source>
        <translation>Bagpipe</translation>
    </message>
    <message>
        <source>Fiddle</source>
        <translation>Fiddle</translation>
    </message>
    <message>
        <source>Shanal</source>
        <translation>Shanai</translation>
    </message>
    <message>
        <source>Tinkle Bell</source>
        <translation>Tinkle Bell</translation>
    </message>
    <message>
        <source>Agogo</source>
        <translation>Agogo</translation>
    </message>
    <message>
        <source>Steel Drums</source>
        <translation>Steel Drums</translation>
    </message>
    <message>
        <source>WoodBlock</source>
        <translation>Woodblock</translation>
    </message>
    <message>
        <source>Taiko</source>
        <translation>Taiko</translation>
    </message>
    <message>
        <source>Melo.Tam 1</source>
        <translation>Melodic Tom 1</translation>
    </message>
    <message>
        <source>Synth Drum</source>
        <translation>Synth Drum</translation>
    </message>
    <message>
        <source>Reverse Cym</source>
        <translation>Reverse Cymbal</translation>
    </message>
    <message>
        <source>Gt.FretNoiz</source>
        <translation>Gt. Fret Noise</translation>
    </message>
    <message>
        <source>Breath Noise</source>
        <translation>Breath Noise</translation>
    </message>
    <message>
        <source>Seashore</source>
        <translation>Seashore</translation>
    </message>
    <message>
        <source>Bird</source>
        <translation>Bird</translation>
    </message>
    <message>
        <source>Telephone</source>
        <translation>Telephone</translation>
    </message>
    <message>
        <source>Helicopter</source>
        <translation>Helicopter</translation>
    </message>
    <message>
        <source>Applause</source>
        <translation>Applause</translation>
    </message>
    <message>
        <source>Gun Shot</source>
        <translation>Gun Shot</translation>
    </message>
</context>
<context>
    <name>MidiDevices</name>
    <message>
        <source>内蔵GSシンセサイザー</source>
        <translation>Built-in GS Synthesizer</translation>
    </message>
</context>
<context>
    <name>MidiErrors</name>
    <message>
        <source>ERROR</source>
        <translation>Unspecified error.</translation>
    </message>
    <message>
        <source>BADDEVICEID</source>
        <translation>The device ID is out of range.</translation>
    </message>
    <message>
        <source>NOTENABLED</source>
        <translation>The driver is not enabled.</translation>
    </message>
    <message>
        <source>ALLOCATED</source>
        <translation>The device is already in use. Wait until it is free, then try again.</translation>
    </message>
    <message>
        <source>指定されたデバイス ハンドルが無効です。</source>
        <translation>The specified device handle is invalid.</translation>
    </message>
    <message>
        <source>error3</source>
        <translation>The MIDI device is not open: the message was not sent (error3).</translation>
    </message>
    <message>
        <source>NODRIVER</source>
        <translation>There is no driver for the device.</translation>
    </message>
    <message>
        <source>メモリの割り当てまたはロックができません。</source>
        <translation>Unable to allocate or lock memory.</translation>
    </message>
    <message>
        <source>NOTSUPPORTED</source>
        <translation>The function is not supported.</translation>
    </message>
    <message>
        <source>BADERRNUM</source>
        <translation>The error number is not defined.</translation>
    </message>
    <message>
        <source>INVALFLAG</source>
        <translation>An invalid flag was passed to the driver.</translation>
    </message>
    <message>
        <source>INVALPARAM</source>
        <translation>An invalid parameter was passed to the driver.</translation>
    </message>
    <message>
        <source>error4</source>
        <translation>The message to send is invalid (error4).</translation>
    </message>
    <message>
        <source>HANDLEBUSY</source>
        <translation>The device is in use by another thread.</translation>
    </message>
    <message>
        <source>INVALIDALIAS</source>
        <translation>The device alias was not found.</translation>
    </message>
    <message>
        <source>LASTERROR</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>error2</source>
        <translation>The message was not prepared for sending (error2).</translation>
    </message>
    <message>
        <source>error1</source>
        <translation>The MIDI device is busy: the message was not sent (error1).</translation>
    </message>
    <message>
        <source>ＭＩＤＩデバイスが開けません</source>
        <translation>Cannot open the MIDI device.</translation>
    </message>
    <message>
        <source>ＭＩＤＩ音源がないのでこのソフトは利用できません</source>
        <translation>There is no MIDI sound source: this program cannot be used without one.</translation>
    </message>
</context>
<context>
    <name>MidiFile</name>
    <message>
        <source>MIDI ファイルではありません</source>
        <translation>It is not a MIDI file.</translation>
    </message>
    <message>
        <source>フォーマット 2 (独立したトラックの並び) の MIDI ファイルは再生できません</source>
        <translation>Format 2 MIDI files (a series of independent tracks) cannot be played.</translation>
    </message>
    <message>
        <source>ファイルが途中で切れています</source>
        <translation>The file is truncated.</translation>
    </message>
    <message>
        <source>壊れたイベントがあります</source>
        <translation>It contains a broken event.</translation>
    </message>
    <message>
        <source>時間の単位が正しくありません</source>
        <translation>Its time division is invalid.</translation>
    </message>
    <message>
        <source>ファイルが大きすぎます</source>
        <translation>The file is too large.</translation>
    </message>
    <message>
        <source>トラックがありません</source>
        <translation>It has no tracks.</translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <source>ファイル %s を作成できません</source>
        <translation>Cannot create the file %s</translation>
    </message>
    <message>
        <source>ファイル %1 を読み込めません。設定は %2 に保存します</source>
        <translation>Cannot read the file %1. The settings will be saved to %2.</translation>
    </message>
</context>
<context>
    <name>TemperamentPicture</name>
    <message>
        <source>五度</source>
        <translation>Fifths</translation>
    </message>
    <message>
        <source>3:2 との差</source>
        <translation>vs. 3:2</translation>
    </message>
    <message>
        <source>長三度 (5:4 との差)</source>
        <translation>Major thirds (vs. 5:4)</translation>
    </message>
    <message>
        <source>短三度 (6:5 との差)</source>
        <translation>Minor thirds (vs. 6:5)</translation>
    </message>
    <message>
        <source>セント</source>
        <translation>Cents</translation>
    </message>
    <message>
        <source>うなり/秒</source>
        <translation>Beats/s</translation>
    </message>
    <message>
        <source>比較</source>
        <translation>Compared</translation>
    </message>
    <message>
        <source>A4 = %1 Hz、うなりは第 %2 オクターブ。五度: 純正との差 (セント / PC)</source>
        <translation>A4 = %1 Hz, beats in octave %2. Fifths: deviation from pure (cents / PC)</translation>
    </message>
    <message>
        <source>点線の輪と「比較」: </source>
        <translation>Dotted ring and “Compared”: </translation>
    </message>
    <message>
        <source>和音 (根音 %1):</source>
        <translation>Chord (root %1):</translation>
    </message>
</context>
<context>
    <name>Temperaments</name>
    <message>
        <source>平均律</source>
        <translation>Equal temperament</translation>
    </message>
    <message>
        <source>純正律</source>
        <translation>Just intonation</translation>
    </message>
    <message>
        <source>ピタゴラス音律</source>
        <translation>Pythagorean</translation>
    </message>
    <message>
        <source>ミーントーン音律</source>
        <translation>Meantone</translation>
    </message>
    <message>
        <source>キルンベルガー音律</source>
        <translation>Kirnberger III</translation>
    </message>
    <message>
        <source>ベルクマイスター音律</source>
        <translation>Werckmeister III</translation>
    </message>
    <message>
        <source>ぽてろの最適音律</source>
        <translation>Potero&apos;s optimal</translation>
    </message>
    <message>
        <source>アラビア音律</source>
        <translation>Arabic</translation>
    </message>
</context>
<context>
    <name>TuningFormats</name>
    <message>
        <source>GS スケール・チューニング</source>
        <translation>GS Scale Tune</translation>
    </message>
    <message>
        <source>MTS オクターブ・チューニング (1 バイト)</source>
        <translation>MTS Octave Tuning (1-byte)</translation>
    </message>
    <message>
        <source>MTS オクターブ・チューニング (2 バイト)</source>
        <translation>MTS Octave Tuning (2-byte)</translation>
    </message>
    <message>
        <source>XG スケール・チューニング</source>
        <translation>XG Scale Tuning</translation>
    </message>
</context>
<context>
    <name>tonvel::FilePlayback</name>
    <message>
        <source>%1 を再生できません。
%2</source>
        <translation>Cannot play %1.
%2</translation>
    </message>
    <message>
        <source>ファイルを読めません</source>
        <translation>The file cannot be read.</translation>
    </message>
    <message>
        <source>%1 に書き込めませんでした。録音は保存されていません。</source>
        <translation>Could not write %1. The recording has not been saved.</translation>
    </message>
    <message>
        <source>演奏</source>
        <translation>Playback</translation>
    </message>
    <message>
        <source>MIDI ファイルを開く...</source>
        <translation>Open MIDI File...</translation>
    </message>
    <message>
        <source>MIDI ファイルを開く</source>
        <translation>Open MIDI File</translation>
    </message>
    <message>
        <source>MIDI ファイル (*.mid *.midi *.smf *.kar)</source>
        <translation>MIDI files (*.mid *.midi *.smf *.kar)</translation>
    </message>
    <message>
        <source>再生 / 一時停止</source>
        <translation>Play / Pause</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>録音</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>ファイルの調律を使う</source>
        <translation>Use the File&apos;s Tuning</translation>
    </message>
    <message>
        <source>録音を保存</source>
        <translation>Save Recording</translation>
    </message>
    <message>
        <source>MIDI ファイル (*.mid)</source>
        <translation>MIDI files (*.mid)</translation>
    </message>
</context>
<context>
    <name>tonvel::MidiInputWindow</name>
    <message>
        <source>なし</source>
        <translation>None</translation>
    </message>
    <message>
        <source>MIDI 入力</source>
        <translation>MIDI Input</translation>
    </message>
    <message>
        <source>入力ポート</source>
        <translation>Input port:</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>MIDI 入力 %1 を開けません</source>
        <translation>Cannot open the MIDI input %1.</translation>
    </message>
</context>
<context>
    <name>tonvel::TForm1</name>
    <message>
        <source>調律の詳細...</source>
        <translation>Tuning Options...</translation>
    </message>
    <message>
        <source>音律の図...</source>
        <translation>Temperament Chart...</translation>
    </message>
    <message>
        <source>MIDI 入力...</source>
        <translation>MIDI Input...</translation>
    </message>
    <message>
        <source>音源の切り替え</source>
        <translation>MIDI output:</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>楽器の設定</source>
        <translation>Instrument Settings</translation>
    </message>
    <message>
        <source>調律の設定</source>
        <translation>Tuning Settings</translation>
    </message>
</context>
<context>
    <name>tonvel::TForm2</name>
    <message>
        <source>調律の設定</source>
        <translation>Tuning Settings</translation>
    </message>
    <message>
        <source>調律の設定</source>
        <comment>the group of the preset buttons</comment>
        <translation>Temperaments</translation>
    </message>
    <message>
        <source>*DATA&#x3000;出力</source>
        <translation>Copy *DATA</translation>
    </message>
    <message>
        <source>適用</source>
        <translation>Apply</translation>
    </message>
</context>
<context>
    <name>tonvel::TForm3</name>
    <message>
        <source>楽器の設定</source>
        <translation>Instrument Settings</translation>
    </message>
    <message>
        <source>基本</source>
        <translation>Basic</translation>
    </message>
    <message>
        <source>波形加工</source>
        <translation>Tone</translation>
    </message>
    <message>
        <source>音色</source>
        <translation>Instrument</translation>
    </message>
    <message>
        <source>演奏会場の設定１</source>
        <translation>Reverb</translation>
    </message>
    <message>
        <source>演奏会場の設定２</source>
        <translation>Chorus</translation>
    </message>
    <message>
        <source>演奏会場の設定３</source>
        <translation>Delay</translation>
    </message>
</context>
<context>
    <name>tonvel::TakeQuestions</name>
    <message>
        <source>録音が保存されていません。保存しますか?</source>
        <translation>The recording has not been saved. Save it?</translation>
    </message>
    <message>
        <source>前回の録音が保存されていません。保存しますか?</source>
        <translation>The recording from the last session was not saved. Save it now?</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>破棄</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tonvel::TemperamentWindow</name>
    <message>
        <source>音律の図</source>
        <translation>Temperament Chart</translation>
    </message>
    <message>
        <source>比較</source>
        <translation>Compare:</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Scala ファイル...</source>
        <translation>Scala File...</translation>
    </message>
    <message>
        <source>うなりのオクターブ</source>
        <translation>Beats in octave:</translation>
    </message>
    <message>
        <source>PNG 書き出し...</source>
        <translation>Export PNG...</translation>
    </message>
    <message>
        <source>SVG 書き出し...</source>
        <translation>Export SVG...</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>音律の図: 調律の設定の値 (主音 %1)</source>
        <translation>Temperament of the tuning settings (root %1)</translation>
    </message>
    <message>
        <source>比較する Scala 音階を開く</source>
        <translation>Open a Scala Scale to Compare</translation>
    </message>
    <message>
        <source>Scala 音階 (*.scl);;すべてのファイル (*)</source>
        <translation>Scala scales (*.scl);;All files (*)</translation>
    </message>
    <message>
        <source>ファイル %1 を音階として読み込めません</source>
        <translation>Cannot read the file %1 as a scale.</translation>
    </message>
    <message>
        <source>SVG に書き出す</source>
        <translation>Export as SVG</translation>
    </message>
    <message>
        <source>SVG 画像 (*.svg)</source>
        <translation>SVG images (*.svg)</translation>
    </message>
    <message>
        <source>PNG に書き出す</source>
        <translation>Export as PNG</translation>
    </message>
    <message>
        <source>PNG 画像 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>ファイル %1 に書き込めません</source>
        <translation>Cannot write the file %1.</translation>
    </message>
</context>
<context>
    <name>tonvel::TuningOptionsWindow</name>
    <message>
        <source>Scala 音階 (*.scl);;すべてのファイル (*)</source>
        <translation>Scala scales (*.scl);;All files (*)</translation>
    </message>
    <message>
        <source>Scala 鍵盤割り当て (*.kbm);;すべてのファイル (*)</source>
        <translation>Scala keyboard mappings (*.kbm);;All files (*)</translation>
    </message>
    <message>
        <source>システム・エクスクルーシブ (*.syx)</source>
        <translation>System exclusive (*.syx)</translation>
    </message>
    <message>
        <source>調律の詳細</source>
        <translation>Tuning Options</translation>
    </message>
    <message>
        <source>主音と基準ピッチ</source>
        <translation>Root and Reference Pitch</translation>
    </message>
    <message>
        <source>音律の主音</source>
        <translation>Root of the temperament:</translation>
    </message>
    <message>
        <source>基準ピッチ (A4)</source>
        <translation>Reference pitch (A4):</translation>
    </message>
    <message>
        <source>送信形式</source>
        <translation>Tuning Messages</translation>
    </message>
    <message>
        <source>Scala ファイル</source>
        <translation>Scala Files</translation>
    </message>
    <message>
        <source>参照...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>音階 (.scl)</source>
        <translation>Scale (.scl):</translation>
    </message>
    <message>
        <source>Scala 音階を開く</source>
        <translation>Open Scala Scale</translation>
    </message>
    <message>
        <source>鍵盤割り当て (.kbm)</source>
        <translation>Keyboard mapping (.kbm):</translation>
    </message>
    <message>
        <source>Scala 鍵盤割り当てを開く</source>
        <translation>Open Scala Keyboard Mapping</translation>
    </message>
    <message>
        <source>読み込み</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>Scala 書き出し...</source>
        <translation>Export Scala...</translation>
    </message>
    <message>
        <source>.syx 書き出し...</source>
        <translation>Export .syx...</translation>
    </message>
    <message>
        <source>音律の図...</source>
        <translation>Temperament Chart...</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>出力先: </source>
        <translation>Output: </translation>
    </message>
    <message>
        <source>なし</source>
        <translation>None</translation>
    </message>
    <message>
        <source>出力先 %1 の名前は設定ファイルに書けないため、形式を保存できません</source>
        <translation>The format cannot be saved: the name of the output %1 cannot be written to the settings file.</translation>
    </message>
    <message>
        <source>%1: 音の数の行がありません</source>
        <translation>%1: the line with the number of notes is missing.</translation>
    </message>
    <message>
        <source>%1 の %2 行目: 音の数が読めません</source>
        <translation>%1, line %2: the number of notes cannot be read.</translation>
    </message>
    <message>
        <source>%1: 音の数が %2 です。読み込めるのは 12 音の音階だけです</source>
        <translation>%1: the scale has %2 notes. Only scales of 12 notes can be loaded.</translation>
    </message>
    <message>
        <source>%1 の %2 行目: 音程が読めません</source>
        <translation>%1, line %2: the pitch cannot be read.</translation>
    </message>
    <message>
        <source>%1: 音程が %2 個に足りません</source>
        <translation>%1: there are fewer than %2 pitches.</translation>
    </message>
    <message>
        <source>%1: 周期が %2 セントです。読み込めるのはオクターブ (2/1) の音階だけです</source>
        <translation>%1: the scale repeats at %2 cents. Only scales that repeat at the octave (2/1) can be loaded.</translation>
    </message>
    <message>
        <source>%1 の %2 行目: 鍵盤割り当てが読めません</source>
        <translation>%1, line %2: the keyboard mapping cannot be read.</translation>
    </message>
    <message>
        <source>%1: 鍵盤割り当ての数値が足りません</source>
        <translation>%1: the keyboard mapping has too few values.</translation>
    </message>
    <message>
        <source>%1 の %2 行目: %3 鍵ごとの割り当てです。読み込めるのは 12 鍵ごとの割り当てだけです</source>
        <translation>%1, line %2: the mapping repeats every %3 keys. Only mappings that repeat every 12 keys can be loaded.</translation>
    </message>
    <message>
        <source>%1 の %2 行目: 形式上のオクターブが %3 度です。音階の周期 (12 度) でなければなりません</source>
        <translation>%1, line %2: the formal octave is degree %3. It must be the scale&apos;s period (degree 12).</translation>
    </message>
    <message>
        <source>%1 の %2 行目: 割り当てのない鍵 (x) があります。12 の音名すべてに音が要ります</source>
        <translation>%1, line %2: a key is left unmapped (x). All 12 note names need a note.</translation>
    </message>
    <message>
        <source>%1: どの基準ピッチ (%2〜%3 Hz) でも、音名の値が送信形式の範囲を %4 セント超えます</source>
        <translation>%1: at every reference pitch (%2–%3 Hz), a note&apos;s value exceeds the range of the tuning format by %4 cents.</translation>
    </message>
    <message>
        <source>音階 (.scl) のファイルを選んでください</source>
        <translation>Please choose a scale (.scl) file.</translation>
    </message>
    <message>
        <source>ファイル %1 を読み込めません</source>
        <translation>Cannot read the file %1.</translation>
    </message>
    <message>
        <source>ファイル %1 に書き込めません</source>
        <translation>Cannot write the file %1.</translation>
    </message>
    <message>
        <source>Scala 音階に書き出す</source>
        <translation>Export as Scala Scale</translation>
    </message>
    <message>
        <source>.syx に書き出す</source>
        <translation>Export as .syx</translation>
    </message>
    <message>
        <source>和音の調律</source>
        <translation>Chord tuning</translation>
    </message>
    <message>
        <source>方式</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>音律 (固定)</source>
        <translation>Temperament (fixed)</translation>
    </message>
    <message>
        <source>純正律 (自動)</source>
        <translation>Just intonation (adaptive)</translation>
    </message>
    <message>
        <source>短七度</source>
        <translation>Minor seventh</translation>
    </message>
</context>
</TS>

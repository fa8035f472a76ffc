// The page background: a dagger driven into a processor chip that lies on a floor tiled with
// copies of the splash screen. Rendered for the 320 x 400 screen that a monitor shows at 4:3.
// Deterministic: no jitter, no radiosity, no random streams.

#version 3.7;

#ifndef (TileImage) #declare TileImage = "splash_tile.png"; #end

global_settings {
  assumed_gamma 1.0
  max_trace_level 6
}

// Pixels are 5/3 as wide as tall, so the camera keeps the monitor's 4:3 aspect whatever the
// pixel count.
camera {
  location <-2.8, 11.6, -11.2>
  look_at <0.3, 1.9, 0.9>
  right x * 4 / 3
  up y
  angle 47
}

// Key light: a warm spot from the upper left, soft-edged by a regular area light.
light_source {
  <-8.5, 12.5, -3.5>
  color rgb <1.0, 0.9, 0.78> * 1.25
  area_light <2.4, 0, 0>, <0, 0, 2.4>, 7, 7
  adaptive 0
  circular
  orient
  spotlight
  point_at <0.4, 0, 0.6>
  radius 17
  falloff 34
  tightness 6
}

// A cool rim from behind on the right, so the blade and the pins catch an edge.
light_source {
  <10, 6, 12>
  color rgb <0.45, 0.6, 0.85> * 0.55
  area_light <1.5, 0, 0>, <0, 1.5, 0>, 4, 4
  adaptive 0
}

// A softbox above the left, seen only in reflections: it gives the steel and the brass their gleam.
box {
  <-1, -1, -0.05>, <1, 1, 0.05>
  scale <6, 2.5, 1>
  rotate x * 45
  translate <-3, 12, -14>
  pigment { color rgb 1 }
  finish { ambient 0 diffuse 0 emission 1.6 }
  no_image
  no_shadow
}

// The floor fades into the dark away from the light.
fog {
  fog_type 1
  distance 18
  color rgb 0
}

// Floor: splash-screen tiles, each 4:3 like the screen it copies, a little polished.
plane {
  y, 0
  texture {
    pigment {
      image_map { png TileImage interpolate 2 }
      rotate x * 90
      translate <-0.5, 0, -0.5>
      scale <4, 1, 3>
      rotate y * 8
    }
    finish { ambient 0 diffuse 0.2 specular 0.05 roughness 0.05 reflection { 0.08, 0.24 } }
  }
}

// ---------------------------------------------------------------- the chip
#declare ChipW = 5.4;      // body edge
#declare ChipH = 0.44;     // body thickness
#declare ChipLift = 0.22;  // the pins hold it off the floor
#declare PinCount = 18;
#declare PinPitch = ChipW / (PinCount + 1);

#declare Epoxy = texture {
  pigment { color rgb <0.1, 0.1, 0.11> }
  normal { granite 0.06 scale 0.05 }
  finish { ambient 0 diffuse 0.55 specular 0.35 roughness 0.02 reflection 0.04 }
}
#declare PinMetal = texture {
  pigment { color rgb <0.78, 0.76, 0.7> }
  finish { ambient 0 diffuse 0.35 metallic specular 0.8 roughness 0.01 reflection 0.35 brilliance 2 }
}
#declare Gold = texture {
  pigment { color rgb <0.62, 0.45, 0.2> }
  finish { ambient 0 diffuse 0.22 metallic specular 0.6 roughness 0.02 reflection 0.3 brilliance 2 }
}

// A gull-wing pin: out from the body, down to the floor, a foot on the floor.
#declare Pin = union {
  box { <0, 0.26, -0.045>, <0.22, 0.31, 0.045> }
  box { <0.17, 0.02, -0.045>, <0.22, 0.31, 0.045> }
  box { <0.17, 0.0, -0.045>, <0.38, 0.05, 0.045> }
  texture { PinMetal }
}

#declare Chip = union {
  // The body, with its edges softly rounded.
  superellipsoid {
    <0.08, 0.08>
    scale <ChipW / 2, ChipH / 2, ChipW / 2>
    translate y * (ChipLift + ChipH / 2)
    texture { Epoxy }
  }
  // The lid over the die, and the corner mark.
  box {
    <-1.25, ChipLift + ChipH - 0.01, -1.25>, <1.25, ChipLift + ChipH + 0.05, 1.25>
    texture { Gold }
  }
  cylinder {
    <-ChipW / 2 + 0.45, ChipLift + ChipH - 0.02, -ChipW / 2 + 0.45>,
    <-ChipW / 2 + 0.45, ChipLift + ChipH + 0.005, -ChipW / 2 + 0.45>, 0.16
    pigment { color rgb 0.02 } finish { ambient 0 diffuse 0.4 }
  }
  // Lettering on the body.
  text {
    ttf "LiberationSerif-Bold.ttf" "PIXELPUSZTA" 0.02, 0
    scale 0.38
    rotate x * 90
    translate <-1.45, ChipLift + ChipH + 0.012, -1.7>
    pigment { color rgb <0.55, 0.55, 0.58> } finish { ambient 0 diffuse 0.6 }
  }
  text {
    ttf "LiberationSans-Bold.ttf" "PX 486/DAGGER  1995" 0.02, 0
    scale 0.24
    rotate x * 90
    translate <-1.45, ChipLift + ChipH + 0.012, -2.1>
    pigment { color rgb <0.42, 0.42, 0.45> } finish { ambient 0 diffuse 0.6 }
  }
  // Pins on all four sides.
  #declare Side = 0;
  #while (Side < 4)
    #declare K = 1;
    #while (K <= PinCount)
      object {
        Pin
        translate <ChipW / 2 - 0.02, 0, -ChipW / 2 + K * PinPitch>
        rotate y * 90 * Side
      }
      #declare K = K + 1;
    #end
    #declare Side = Side + 1;
  #end
}

object { Chip rotate y * -24 translate <0.3, 0, 0.9> }

// ---------------------------------------------------------------- the dagger
// Built along +y with the point at the origin, then driven into the chip.
#declare BladeLen = 3.6;
#declare BladeW = 0.34;   // half width
#declare BladeT = 0.1;    // half thickness at the spine
#declare TipLen = 1.1;

#declare Steel = texture {
  pigment { color rgb <0.75, 0.78, 0.83> }
  finish { ambient 0 diffuse 0.16 metallic specular 1.0 roughness 0.003 reflection { 0.55, 0.75 metallic } brilliance 4 }
}

// What the steel mirrors: a dim studio, brighter toward the key light. Seen only in reflections.
sphere {
  0, 60
  hollow
  pigment {
    gradient y
    color_map { [0 color rgb 0.0] [0.5 color rgb 0.04] [0.8 color rgb 0.3] [1 color rgb 1.2] }
    scale 120 translate y * -60
    rotate x * -40 rotate z * 40
  }
  finish { ambient 0 diffuse 0 emission 1 }
  no_image
  no_shadow
}

#macro EdgePlane(SX, SZ)
  #local N = <SX / BladeW, 0, SZ / BladeT>;
  plane { N, 1 / vlength(N) }
#end

#declare Blade = intersection {
  EdgePlane(1, 1) EdgePlane(-1, 1) EdgePlane(1, -1) EdgePlane(-1, -1)
  plane { <TipLen / BladeW, -1, 0>, 0 }
  plane { <-TipLen / BladeW, -1, 0>, 0 }
  plane { y, BladeLen }
  texture { Steel }
}

// A fuller down the middle of each face.
#declare Fuller = box {
  <-0.045, TipLen + 0.25, -0.02>, <0.045, BladeLen - 0.12, 0.02>
  texture { Steel }
}

#declare Grip = union {
  cylinder { <0, BladeLen + 0.12, 0>, <0, BladeLen + 1.55, 0>, 0.13 }
  #declare R = 0;
  #while (R < 9)
    torus { 0.13, 0.03 translate y * (BladeLen + 0.25 + R * 0.15) }
    #declare R = R + 1;
  #end
  texture {
    pigment { color rgb <0.16, 0.07, 0.04> }
    finish { ambient 0 diffuse 0.6 specular 0.25 roughness 0.04 }
  }
}

#declare Fittings = union {
  // Crossguard: quillons that swell toward the middle and bow down toward the blade, with knobs.
  sphere_sweep {
    cubic_spline 6,
    <-1.1, BladeLen - 0.2, 0>, 0.05,
    <-0.84, BladeLen - 0.04, 0>, 0.06,
    <-0.4, BladeLen + 0.09, 0>, 0.085,
    <0.4, BladeLen + 0.09, 0>, 0.085,
    <0.84, BladeLen - 0.04, 0>, 0.06,
    <1.1, BladeLen - 0.2, 0>, 0.05
  }
  box { <-0.2, BladeLen, -0.11>, <0.2, BladeLen + 0.16, 0.11> }
  sphere { <-0.86, BladeLen - 0.06, 0>, 0.11 }
  sphere { <0.86, BladeLen - 0.06, 0>, 0.11 }
  cone { <0, BladeLen + 0.14, 0>, 0.2, <0, BladeLen + 0.25, 0>, 0.14 }
  // Pommel.
  cone { <0, BladeLen + 1.55, 0>, 0.14, <0, BladeLen + 1.65, 0>, 0.2 }
  sphere { <0, BladeLen + 1.82, 0>, 0.2 }
  texture { Gold }
}


#declare Dagger = union {
  difference { object { Blade } object { Fuller translate z * 0.105 } object { Fuller translate z * -0.105 } }
  object { Grip }
  object { Fittings }
}

// Driven in through the lid, leaning back and to the right; the first 0.9 of the blade is hidden.
object {
  Dagger
  translate y * -0.9
  scale 1.12
  rotate y * 30
  rotate z * -14
  rotate x * 12
  translate <0.45, ChipLift + ChipH + 0.05, 1.0>
}

// Where the point went in, the lid has cracked.
#declare Crack = 0;
#while (Crack < 7)
  box {
    <0, -0.03, -0.016>, <0.3 + 0.09 * mod(Crack * 5, 7), 0.004, 0.016>
    rotate y * (Crack * 51 + 17)
    translate <0.45, ChipLift + ChipH + 0.05, 1.0>
    pigment { color rgb 0.01 }
    finish { ambient 0 diffuse 0.2 }
  }
  #declare Crack = Crack + 1;
#end

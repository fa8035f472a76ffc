// Image A's lower half: a pair of open hands crossed at the wrists, modelled in grey clay and lit
// from the upper left. Rendered with square pixels over the monitor's 4:3 frame; the builder
// puts the lettering above it and reduces it to 16 greys. Deterministic: no jitter, no radiosity.

#version 3.7;

global_settings { assumed_gamma 1.0 }

camera {
  orthographic
  location <0, 0, -20>
  look_at <0, 0, 0>
  right x * 12
  up y * 9
}

background { color rgb 0 }

light_source {
  <-17, 12, -11>
  color rgb 1.15
  area_light <3, 0, 0>, <0, 3, 0>, 6, 6
  adaptive 0
  circular
  orient
}
light_source { <16, -4, -10> color rgb 0.16 shadowless }
light_source { <6, 10, 14> color rgb 0.45 shadowless }  // a rim from behind

#declare Skin = texture {
  pigment { color rgb 0.7 }
  finish { ambient 0 diffuse 0.85 specular 0.22 roughness 0.05 }
}

// One finger: three segments with knuckles, bending a little toward the palm (+z).
#macro Finger(Base, Dir, Len, R, Curl)
  #local D = vnormalize(Dir);
  #local P1 = Base + D * Len * 0.45;
  #local P2 = P1 + vnormalize(D + z * Curl) * Len * 0.32;
  #local P3 = P2 + vnormalize(D + z * Curl * 2.2) * Len * 0.23;
  sphere_sweep {
    linear_spline 4,
    Base, R, P1, R * 0.9, P2, R * 0.8, P3, R * 0.68
  }
#end

// A right hand, palm toward the viewer, fingers up, the wrist at the origin.
#declare Hand = union {
  // Palm, heel, thumb mound and wrist melt into one another. A blob component of radius R has
  // its own surface at about 0.54 R, hence the large radii.
  blob {
    threshold 0.5
    sphere { <0, 0.68, 0>, 0.96, 1 scale <1.22, 1.12, 0.42> }
    sphere { <-0.37, 1.08, 0>, 0.38, 1 scale <1, 1, 0.75> }
    sphere { <-0.12, 1.13, 0>, 0.38, 1 scale <1, 1, 0.75> }
    sphere { <0.14, 1.1, 0>, 0.38, 1 scale <1, 1, 0.75> }
    sphere { <0.38, 1.02, 0>, 0.34, 1 scale <1, 1, 0.75> }
    sphere { <0.04, 0.22, 0>, 0.8, 1 scale <1.05, 0.85, 0.5> }
    sphere { <-0.32, 0.4, -0.05>, 0.58, 0.9 scale <1, 1.2, 0.66> }
    cylinder { <0, 0.2, 0>, <0, -1.0, 0>, 0.72, 1 scale <1, 1, 0.72> }
  }
  // Thumb, folded up along the palm's side.
  sphere_sweep {
    linear_spline 4,
    <-0.42, 0.38, -0.1>, 0.18,
    <-0.72, 0.74, -0.2>, 0.165,
    <-0.86, 1.06, -0.24>, 0.15,
    <-0.9, 1.3, -0.24>, 0.135
  }
  // Index, middle, ring and little finger.
  Finger(<-0.39, 1.16, 0>, <-0.17, 1, 0>, 1.12, 0.152, 0.14)
  Finger(<-0.13, 1.22, 0>, <-0.04, 1, 0>, 1.26, 0.158, 0.09)
  Finger(<0.14, 1.19, 0>, <0.1, 1, 0>, 1.16, 0.152, 0.16)
  Finger(<0.39, 1.1, 0>, <0.28, 1, 0>, 0.92, 0.138, 0.22)
  // Wrist and forearm.
  cone { <0, -0.5, 0>, 0.39, <0, -4.8, 0>, 0.6 scale <1, 1, 0.72> }
  texture { Skin }
}

#declare Sleeve = union {
  cylinder { <0, -1.5, 0>, <0, -6, 0>, 0.74 scale <1, 1, 0.8> }
  torus { 0.7, 0.07 rotate x * 0 translate y * -1.5 scale <1, 1, 0.8> }
  texture {
    pigment { color rgb 0.3 }
    normal { gradient y 0.25 scale 0.08 }
    finish { ambient 0 diffuse 0.8 specular 0.05 }
  }
}

#declare Arm = union { object { Hand } object { Sleeve } }

// Crossed at the wrists: each hand leans out to its own side, its forearm runs to the far corner.
#declare Lean = 40;
#declare Wrist = <0, -2.75, 0>;
object { Arm scale 1.42 rotate z * Lean translate Wrist + <-0.3, 0, 0.5> }
object { Arm scale <-1.42, 1.42, 1.42> rotate z * -Lean translate Wrist + <0.3, 0, -0.5> }
